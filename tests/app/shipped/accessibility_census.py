'''An accessibility census of the shipped `ostrel` executable: the window read over the
accessibility bus (AT-SPI) as a screen reader reads it, screen by screen.

One launch walks the eight screens a user works in (the scanner, a device session, the
workspace, the editor's canvas, palette and inspector, the run panel, the settings) and, on each,
lists every control a user acts on. The census fails when

- an actionable control (a button, a field, a box, a tab, a row...) has no accessible name: a
  screen reader says only "button" and the user cannot tell what it does;
- a list the application paints itself shows no rows to the accessibility bus: its devices,
  characteristics, cards, steps or run rows are invisible to a screen reader, or are there but
  cannot be acted on as a click acts on them.

Run by CTest; by hand:
    accessibility_census.py --app build/bin/ostrel --template tests/support/bluez/ostrel_bluez.py
'''

import os
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ostrel_stack import Stack, Window, arguments, case_failed, run_cases, wait_until  # noqa: E402

warnings.filterwarnings('ignore', category=DeprecationWarning)
warnings.filterwarnings('ignore', category=ImportWarning)

APP = None
TEMPLATE = None
SHOTS = None

THERMO = 'AA:BB:CC:DD:EE:01'
PULSE = 'AA:BB:CC:DD:EE:02'
BEACON = 'AA:BB:CC:DD:EE:03'

# What a user acts on. A text node counts when it can be typed into.
ACTIONABLE = {
    'push button', 'toggle button', 'check box', 'radio button', 'combo box', 'spin button',
    'slider', 'page tab', 'menu item', 'check menu item', 'radio menu item', 'link',
    'list item', 'tree item', 'table cell', 'entry', 'password text', 'text', 'switch',
}
# How a row of a painted list may show itself.
ROW_ROLES = {
    'list item', 'tree item', 'table cell', 'table row', 'page tab', 'push button', 'toggle button',
    'radio button', 'check box', 'menu item',
}

TEMPLATES = [
    'Read Battery Level', 'Reliable Connect with Retry', 'Periodic Poll and Log', 'Parallel Sensor Snapshot',
    'Resilient Read with Webhook Alert', 'Notification Stream Logger', 'Low Battery Desktop Alert',
    'Read Benchmark with Jitter', 'Notification Counter & CRC', 'Fetch & Iterate JSON (REST)',
    'Throttle, Mask & Encode',
]


class Census:
    '''What the screens showed: their actionable controls, which of them have no name, and
    which painted lists showed no rows.'''

    def __init__(self, window):
        self.window = window
        self.lines = []
        self.problems = []

    def _actionable(self, node, role):
        states = node.get_state_set()
        if role not in ACTIONABLE:
            # A widget the keyboard's focus can land on is one a screen reader speaks.
            return role not in ('application', 'frame', 'window', 'menu bar') and \
                states.contains(self.window.Atspi.StateType.FOCUSABLE)
        if role == 'text':
            return states.contains(self.window.Atspi.StateType.EDITABLE)
        return True

    def take(self, screen):
        nodes = self.window.nodes()
        controls = [(node, role, name) for node, role, name, _ in nodes if self._actionable(node, role)]
        unnamed = [(role, _where(node)) for node, role, name in controls if not name.strip()]
        self.lines.append(f'{screen}: {len(controls)} actionable controls, {len(unnamed)} without a name')
        self.problems += [f'{screen}: a {role} without a name, {where}' for role, where in unnamed]

    def rows(self, screen, what, texts, roles=ROW_ROLES, inside=None):
        '''Each text must be the name, or part of the name, of a row that can be acted on (within
        the screen area `inside` when given).'''
        found = [node for node, role, name, _ in self.window.nodes()
                 if role in roles and _actions(self.window, node) and (inside is None or inside(node))]
        names = [node.get_name() or '' for node in found]
        missing = [t for t in texts if not any(t in name for name in names)]
        self.lines.append(f'{screen}: {what}: {len(texts) - len(missing)} of {len(texts)} rows exposed')
        self.problems += [f'{screen}: {what}: no row for {t!r}' for t in missing]
        return [node for node, name in zip(found, names) if any(t in name for t in texts)]

    def count(self, screen, what, least, roles, inside):
        '''At least `least` named rows that can be acted on, within the screen area `inside`.'''
        found = [node for node, role, name, _ in self.window.nodes()
                 if role in roles and name.strip() and _actions(self.window, node) and inside(node)]
        self.lines.append(f'{screen}: {what}: {len(found)} rows exposed (at least {least} shown)')
        if len(found) < least:
            self.problems.append(f'{screen}: {what}: {len(found)} rows exposed, {least} shown')

    def check(self, screen, what, holds):
        self.lines.append(f'{screen}: {what}: {"yes" if holds else "NO"}')
        if not holds:
            self.problems.append(f'{screen}: {what}: no')


def _actions(window, node):
    '''The names of what a node can do, less taking the focus, which every focusable widget can.'''
    try:
        if 'Action' not in node.get_interfaces():
            return []
        names = [window.Atspi.Action.get_action_name(node, i) for i in range(window.Atspi.Action.get_n_actions(node))]
    except Exception:
        return []
    return [(i, n) for i, n in enumerate(names) if n != 'SetFocus']


def _where(node):
    '''Where a control sits, told by the names of what holds it, for the failure message.'''
    trail = []
    parent = node.get_parent()
    while parent is not None and len(trail) < 4:
        name = parent.get_name()
        if name:
            trail.append(f'{parent.get_role_name()} {name!r}')
        parent = parent.get_parent()
    description = node.get_description() or ''
    said = f' (described as {description!r})' if description else ''
    try:
        children = [node.get_child_at_index(i) for i in range(min(node.get_child_count(), 3))]
        held = ', '.join(repr(c.get_name() or c.get_role_name()) for c in children if c is not None)
        from gi.repository import Atspi
        e = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        at = f' at {e.x},{e.y} {e.width}x{e.height}' + (f' holding {held}' if held else '')
    except Exception:
        at = ''
    return ('in ' + ' < '.join(trail) if trail else 'at the top') + said + at


class AccessibilityCensus(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.stack = Stack(APP, TEMPLATE)
        self.addCleanup(self.stack.stop)
        self.stack.start()
        self.window = None

    def tearDown(self):
        if case_failed(self) and SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.stack.screenshot(os.path.join(SHOTS, self._testMethodName + '.png'))

    # --- moving through the application -----------------------------------------------------------

    def see(self, *texts):
        wait_until(lambda: self.stack.app_running() and self.window.shows(*texts),
                   'the window to show ' + ', '.join(repr(t) for t in texts))

    def activate(self, text, roles=None):
        '''What a click on the thing named `text` does: its own action where it has one, else a click
        of the pointer on it.'''
        def target():
            nodes = self.window.nodes()
            # A row is named by what it shows, its title first ("Thermo, Device, AA:BB:…").
            for node, role, name, _ in nodes:
                if (name == text or name.startswith(text + ',')) and role != 'label' and \
                        (roles is None or role in roles) and _actions(self.window, node):
                    return ('act', node)
            for node, role, name, _ in nodes:
                if name == text and (roles is None or role in roles or role == 'label'):
                    return ('click', node)
            return None

        how, node = wait_until(target, f'something named {text!r} to act on')
        if how == 'act':
            self.window.Atspi.Action.do_action(node, _actions(self.window, node)[0][0])
        else:
            self.window.click(node, self.stack.display)

    def launch(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        thermo = self.stack.mock('AddLEDevice', 'hci0', THERMO, '{"name": "Thermo", "rssi": -52}')
        service = self.stack.mock('AddService', thermo, '180D')
        self.stack.mock('AddCharacteristic', service, '2A37', ['read', 'write', 'notify'], b'\x00\x48')
        self.stack.mock('AddLEDevice', 'hci0', PULSE, '{"name": "Pulse", "rssi": -67}')
        self.stack.mock('AddLEDevice', 'hci0', BEACON, '{"name": "Beacon", "rssi": -80}')
        self.stack.returning_user()
        self.stack.start_app()
        self.window = Window(self.stack.environment())
        self.window.application()

    # --- the census ---------------------------------------------------------------------------

    def _extents(self, node):
        return self.window.Atspi.Component.get_extents(node, self.window.Atspi.CoordType.SCREEN)

    def _centre_x(self, node):
        e = self._extents(node)
        return e.x + e.width // 2

    def _left_of(self, label, role='text'):
        '''Whether a node lies left of the right edge of the named control (the palette is the
        column that holds its search field).'''
        anchor = wait_until(lambda: next((n for n, r, _, _ in self.window.nodes()
                                          if r == role and (n.get_description() == label or n.get_name() == label)),
                                         None), f'the {label!r} field')
        edge = self._extents(anchor)
        right = edge.x + edge.width + 8
        return lambda node: self._centre_x(node) < right

    def _right_of(self, label):
        anchor = wait_until(lambda: self.window.find(role='label', name=label), f'the label {label!r}')
        left = self._extents(anchor).x - 24
        return lambda node: self._centre_x(node) > left

    def _selected(self, name):
        Atspi = self.window.Atspi
        return any(n == name and role in ROW_ROLES and
                   (node.get_state_set().contains(Atspi.StateType.SELECTED) or
                    node.get_state_set().contains(Atspi.StateType.CHECKED))
                   for node, role, n, _ in self.window.nodes())

    def reach(self, census, screen, steps):
        '''Goes to a screen; one that cannot be reached is a finding, and ends the walk.'''
        try:
            steps()
            return True
        except AssertionError as error:
            census.problems.append(f'{screen}: not reached: {error}')
            census.lines.append(f'{screen}: not reached')
            return False

    def test_every_control_is_named_and_every_painted_list_has_rows(self):
        self.launch()
        census = Census(self.window)
        lists = ('list item', 'tree item', 'table cell', 'table row')

        self.see('Thermo', 'Pulse', 'Beacon')
        census.take('scanner')
        census.rows('scanner', 'device list', ['Thermo', 'Pulse', 'Beacon'])
        census.rows('scanner', 'sidebar', ['Home', 'Workflow', 'Advertising', 'Settings'])
        census.check('scanner', 'the sidebar tells that Home is the section shown', self._selected('Home'))

        def to_session():
            self.activate('Thermo')
            self.see('Heart Rate Measurement')
            self.activate('Heart Rate Measurement')
            self.see('Read', 'Notify')

        if self.reach(census, 'session', to_session):
            census.take('session')
            census.rows('session', 'characteristic list', ['Heart Rate Measurement'])
            census.rows('session', 'session tabs', ['Thermo'], roles=('page tab',))
            census.check('session', 'the chosen characteristic is told as selected',
                         self._selected('Heart Rate Measurement') or
                         any('Heart Rate Measurement' in (n.get_name() or '') and
                             n.get_state_set().contains(self.window.Atspi.StateType.SELECTED)
                             for n, _, _, _ in self.window.nodes()))

        def to_workspace():
            self.activate('Workflow')
            self.see('TEMPLATES')

        if not self.reach(census, 'workspace', to_workspace):
            return self.verdict(census)
        census.take('workspace')
        census.rows('workspace', 'cards', TEMPLATES + ['New Workflow'])
        census.rows('workspace', 'editor tabs', ['Workspace'], roles=('page tab',))
        census.check('workspace', 'the sidebar tells that Workflow is the section shown', self._selected('Workflow'))

        def to_editor():
            self.activate(TEMPLATES[0])
            self.see('STEPS')

        if not self.reach(census, 'editor canvas', to_editor):
            return self.verdict(census)
        in_palette = self._left_of('Search nodes…')
        census.take('editor canvas')
        cards = census.rows('editor canvas', 'canvas cards', ['Start', 'Connect', 'End'],
                            inside=lambda node: not in_palette(node))
        census.take('palette')
        census.count('palette', 'steps', 54, lists, in_palette)

        def to_inspector():
            connect = next((n for n in cards if 'Connect' in (n.get_name() or '')), None)
            self.assertIsNotNone(connect, 'no canvas card "Connect" to select')
            self.window.Atspi.Action.do_action(connect, _actions(self.window, connect)[0][0])
            wait_until(lambda: not self.window.shows('Nothing selected'), 'the inspector to show the step chosen')

        if self.reach(census, 'inspector', to_inspector):
            census.take('inspector')

        def to_run_panel():
            self.window.press('Run')
            self.see('RUN SUMMARY')

        if self.reach(census, 'run panel', to_run_panel):
            census.take('run panel')
            census.check('run panel', 'the run banner is read', self.window.shows('Workflow finished'))
            census.count('run panel', 'run steps', 7, lists, self._right_of('RUN SUMMARY'))

        def to_settings():
            self.activate('Settings')
            self.see('Appearance')

        if self.reach(census, 'settings', to_settings):
            census.take('settings')
            census.rows('settings', 'appearance choices', ['Auto', 'Light', 'Dark'])
            census.check('settings', 'the sidebar tells that Settings is the section shown', self._selected('Settings'))
        self.verdict(census)

    def verdict(self, census):
        report = '\n'.join(census.lines)
        print('--- census\n' + report, file=sys.stderr)
        self.assertEqual(census.problems, [], '\n' + report + '\n' + '\n'.join(census.problems))


def main():
    global APP, TEMPLATE, SHOTS
    APP, TEMPLATE, SHOTS, rest = arguments(__doc__)
    run_cases(AccessibilityCensus, __file__, rest)


if __name__ == '__main__':
    main()
