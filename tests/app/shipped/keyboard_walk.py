'''The shipped `ostrel` executable driven by the keyboard alone, as a user who cannot use a
pointer drives it, and read over the accessibility bus as that user's screen reader reads it.

Every step is a key sent through the X server: Tab and Shift+Tab move the focus, the arrow keys
move within a list, Return and Space do what a click does, and the platform's own shortcuts
(Ctrl+R, Ctrl+Tab, Ctrl+W) do the rest. What each step did is read back over AT-SPI: the focused
control's name, the rows a list holds, the states of what was chosen.

Run by CTest; by hand:
    keyboard_walk.py --app build/bin/ostrel --template tests/support/bluez/ostrel_bluez.py
'''

import os
import subprocess
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ostrel_stack import GUARD_SECONDS, Stack, Window, arguments, case_failed, run_cases, tell_what_was_seen, wait_until  # noqa: E402

warnings.filterwarnings('ignore', category=DeprecationWarning)
warnings.filterwarnings('ignore', category=ImportWarning)

APP = None
TEMPLATE = None
SHOTS = None

THERMO = 'AA:BB:CC:DD:EE:01'
PULSE = 'AA:BB:CC:DD:EE:02'

# Far more presses than any screen has stops: a control not reached by then is not reachable.
MOST_PRESSES = 80


class KeyboardWalk(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.stack = Stack(APP, TEMPLATE)
        self.addCleanup(self.stack.stop)
        self.stack.start()
        self.window = None

    def tearDown(self):
        if case_failed(self):
            tell_what_was_seen(self, self.stack, self.window, SHOTS)

    # --- keys and what they reach ----------------------------------------------------------------

    def key(self, *keys):
        subprocess.run(['xdotool', 'key', '--clearmodifiers', *keys], env=dict(os.environ, DISPLAY=self.stack.display),
                       check=True, timeout=GUARD_SECONDS)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '20', text], env=dict(os.environ, DISPLAY=self.stack.display),
                       check=True, timeout=GUARD_SECONDS)

    def focused(self):
        '''The deepest node that has the keyboard's focus: (node, role, name), or None.'''
        Atspi = self.window.Atspi
        found = [(node, role, name) for node, role, name, _ in self.window.nodes()
                 if node.get_state_set().contains(Atspi.StateType.FOCUSED)]
        # A painted list holds the focus as a widget and tells the item it is on: the item is what
        # a screen reader speaks.
        named = [f for f in found if f[2]]
        return (named or found or [None])[-1]

    def focus_is(self, contains, roles=None):
        now = self.focused()
        return now is not None and contains in now[2] and (roles is None or now[1] in roles)

    def move_to(self, contains, key='Tab', roles=None):
        '''Presses `key` until the focus is on a control whose name holds `contains`; fails once the
        focus has come round to where it started without meeting it.'''
        seen = []
        now = self._settled_focus()
        for _ in range(MOST_PRESSES):
            if now is not None and contains in now[2] and (roles is None or now[1] in roles):
                return now[0]
            stop = self._stop(now)
            if len(seen) > 1 and stop == seen[0]:
                break
            seen.append(stop)
            self.key(key)
            # The next read is of the focus the key moved, not of the one before it.
            try:
                now = wait_until(lambda: (lambda f: f if f is not None and self._stop(f) != stop else None)(
                    self.focused()), 'the focus to move', guard=3)
            except AssertionError:
                now = self.focused()
        self.fail(f'{key} never reached {contains!r}; the focus went round:\n  ' +
                  '\n  '.join(f'{role} {name!r}' for role, name, _ in seen))

    def _settled_focus(self):
        try:
            return wait_until(self.focused, 'a focused control', guard=5)
        except AssertionError:
            return None

    def _stop(self, focused):
        if focused is None:
            return ('(nothing focused)', '', None)
        node, role, name = focused
        try:
            e = self.window.Atspi.Component.get_extents(node, self.window.Atspi.CoordType.SCREEN)
            where = (e.x, e.y, e.width, e.height)
        except Exception:
            where = None
        return (role, name, where)

    def see(self, *texts):
        wait_until(lambda: self.stack.app_running() and self.window.shows(*texts),
                   'the window to show ' + ', '.join(repr(t) for t in texts))

    def selected(self, contains, roles=None):
        Atspi = self.window.Atspi
        for node, role, name, _ in self.window.nodes():
            states = node.get_state_set()
            if contains in name and (roles is None or role in roles) and (
                    states.contains(Atspi.StateType.SELECTED) or states.contains(Atspi.StateType.CHECKED)):
                return True
        return False

    def see_in_log(self, *entries):
        def holds():
            rows = [name for name, _ in self.window.list_rows()]
            return all(any(e in row for row in rows) for e in entries)

        wait_until(lambda: self.stack.app_running() and holds(),
                   'the activity log to hold ' + ', '.join(repr(e) for e in entries))

    def launch(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.thermo = self.stack.mock('AddLEDevice', 'hci0', THERMO, '{"name": "Thermo", "rssi": -52}')
        service = self.stack.mock('AddService', self.thermo, '180D')
        self.characteristic = self.stack.mock('AddCharacteristic', service, '2A37', ['read', 'write', 'notify'],
                                              b'\x00\x48')
        self.stack.mock('AddLEDevice', 'hci0', PULSE, '{"name": "Pulse", "rssi": -67}')
        # A window manager, as on a desktop: it hands the keyboard back to the window when a dialog
        # closes (a bare X server leaves it nowhere).
        env = dict(self.stack.environment(), HOME=self.stack.root)
        self.stack._start('openbox', ['openbox'], env=env)
        wait_until(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
            ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=dict(os.environ, DISPLAY=self.stack.display),
            capture_output=True, text=True).stdout, 'the window manager')
        self.stack.returning_user()
        self.stack.start_app()
        self.window = Window(self.stack.environment())
        self.window.application()
        # The window has the keyboard as a desktop gives it a window just opened.
        env = dict(os.environ, DISPLAY=self.stack.display)
        window_id = wait_until(lambda: subprocess.run(
            ['xdotool', 'search', '--onlyvisible', '--pid', str(self.stack.app.pid)], env=env,
            capture_output=True, text=True).stdout.split(), 'the application window on the X server')[-1]
        subprocess.run(['xdotool', 'windowfocus', '--sync', window_id], env=env, check=False, timeout=GUARD_SECONDS)

    # --- the walk -------------------------------------------------------------------------------

    def test_device_and_workflow_work_by_keys_alone(self):
        self.launch()
        self.see('Thermo', 'Pulse')

        # The scanner: a device row is reached and connected to as a click would.
        self.move_to('Thermo')
        self.key('Return')
        self.see('Heart Rate Measurement')

        # The session: a characteristic chosen, read, written and subscribed to.
        # The GATT column is one stop: Tab reaches it, the arrows move over its services and
        # characteristics.
        self.move_to('Heart Rate,')
        self.move_to('Heart Rate Measurement', key='Down')
        self.key('Return')
        wait_until(lambda: self.selected('Heart Rate Measurement'), 'the characteristic to be chosen')
        self.move_to('Read', roles=('push button',))
        self.key('Return')
        self.see_in_log('0x 00 48')
        self.move_to('Write', roles=('text', 'entry'))
        self.type('0102')
        self.key('Return')
        self.see_in_log('0x 01 02')
        self.move_to('Notify', roles=('push button',))
        self.key('space')
        self.see_in_log('Notifications enabled')

        # The workspace, reached from the sidebar; a template opened from its card.
        self.move_to('Workflow')
        self.key('Return')
        self.see('TEMPLATES')
        self.move_to('Read Battery Level')
        self.key('Return')
        self.see('STEPS')

        # The simulator on from the toolbar, the Connect step selected on the canvas and its device
        # picked in the inspector.
        self.move_to('Simulator', roles=('push button', 'toggle button'))
        self.key('space')
        self.move_to('Start', roles=('list item',))
        self.move_to('Connect', key='Right', roles=('list item',))
        wait_until(lambda: self.selected('Connect'), 'the Connect step to be selected')
        self.move_to('Browse…', roles=('push button',))
        self.key('Return')
        self.type('Nordic')
        self.key('Down', 'Return')

        def address():
            field = self.window.find(role='text', name='Device address')
            return field is not None and self.window.Atspi.Text.get_text(field, 0, -1).startswith('SIM:')

        wait_until(address, 'the simulated device picked as the Connect step\'s device')

        # The run, and its log exported.
        self.key('ctrl+r')
        self.see('RUN SUMMARY')
        self.move_to('Download log', roles=('push button',))
        self.key('Return')
        wait_until(lambda: self.window.find(role='push button', name='Save'), 'the save dialog')
        self.key('Return')
        downloads = os.path.join(self.stack.environment()['HOME'])
        wait_until(lambda: any(name.startswith('workflow-run-') for _, _, names in os.walk(downloads) for name in names),
                   'the run log written')

        # Tabs: switched to the workspace and back, then the editor's tab closed.
        self.key('ctrl+Tab')
        wait_until(lambda: self.selected('Workspace', roles=('page tab',)), 'the Workspace tab to be chosen')
        self.key('ctrl+Tab')
        wait_until(lambda: not self.selected('Workspace', roles=('page tab',)), 'the editor tab to be chosen')
        self.key('ctrl+w')
        discard = None
        try:
            discard = wait_until(lambda: next((n for n, r, name, _ in self.window.nodes()
                                              if r == 'push button' and name in ("Don't Save", 'Discard', 'Close without Saving')),
                                             None), 'a question about the unsaved copy', guard=10)
        except AssertionError:
            pass
        if discard is not None:
            self.move_to(discard.get_name(), roles=('push button',))
            self.key('Return')
        wait_until(lambda: self.selected('Workspace', roles=('page tab',)) and
                   not any(r == 'page tab' and 'Read Battery' in n for _, r, n, _ in self.window.nodes()),
                   'the editor tab closed, the workspace shown')

        # The appearance changed in the settings.
        self.move_to('Settings')
        self.key('Return')
        self.see('Appearance')
        self.move_to('Dark')
        self.key('space')
        wait_until(lambda: self.selected('Dark'), 'Dark to be chosen')


def main():
    global APP, TEMPLATE, SHOTS
    APP, TEMPLATE, SHOTS, rest = arguments(__doc__)
    run_cases(KeyboardWalk, __file__, rest)


if __name__ == '__main__':
    main()
