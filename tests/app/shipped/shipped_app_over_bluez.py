'''The shipped `ostrel` executable over the mock BlueZ, read as a user's assistive tools read it.

Each case starts the real program (the one `make run` starts) in a world of its own
(ostrel_stack.py), drives BlueZ as a BLE engineer's bench would (devices heard during a scan, a
device's GATT exported as it first connects, an adapter pulled out and another plugged in,
Bluetooth switched off and on, bluetoothd restarted) and waits until the window, read over the
accessibility bus, shows what the user must see.

Run by CTest, one case per test:
    shipped_app_over_bluez.py --app build/bin/ostrel --template tests/support/bluez/ostrel_bluez.py \\
        ShippedAppOverBluez.test_device_heard_during_the_scan_is_listed
'''

import json
import os
import subprocess
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ostrel_stack import Stack, Window, arguments, case_failed, run_cases, tell_what_was_seen, wait_until  # noqa: E402

# The accessibility client's bindings speak of their own deprecations; the cases have none.
warnings.filterwarnings('ignore', category=DeprecationWarning)
warnings.filterwarnings('ignore', category=ImportWarning)

APP = None
TEMPLATE = None
SHOTS = None  # a folder for a screenshot of each failed case, when given

THERMO = 'AA:BB:CC:DD:EE:01'
PULSE = 'AA:BB:CC:DD:EE:02'
HEART_RATE = '180D'
HEART_RATE_MEASUREMENT = '2A37'


class Events:
    """Events of the given kinds from the application, each as (kind, role, detail, name)."""

    def __init__(self, window, kinds):
        self.window = window
        self.heard = []
        Atspi = window.Atspi

        def heard(event):
            try:
                source = event.source
                self.heard.append((event.type, source.get_role_name(), event.detail1, source.get_name() or ''))
            except Exception:
                pass

        self.listener = Atspi.EventListener.new(heard)
        for kind in kinds:
            self.listener.register(kind)

    def clear(self):
        self._pump()
        self.heard.clear()

    def _pump(self):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def seen(self, kind, role=None, detail=None, contains=None):
        self._pump()
        return any(k.startswith(kind) and (role is None or r == role) and (detail is None or d == detail) and
                   (contains is None or contains in n) for k, r, d, n in self.heard)


class ShippedAppOverBluez(unittest.TestCase):
    def setUp(self):
        self.stack = Stack(APP, TEMPLATE)
        self.addCleanup(self.stack.stop)
        self.stack.start()
        self.window = None

    def tearDown(self):
        if case_failed(self):
            tell_what_was_seen(self, self.stack, self.window, SHOTS)

    # --- steps -----------------------------------------------------------------------------

    def launch(self):
        self.stack.returning_user()
        self.stack.start_app()
        self.window = Window(self.stack.environment())
        self.window.application()

    def see(self, *texts, what=None):
        '''Waits until the window shows every text (each within something shown).'''
        wait_until(lambda: self.stack.app_running() and self.window.shows(*texts),
                   what or 'the window to show ' + ', '.join(repr(t) for t in texts))
        self.assertTrue(self.stack.app_running(), 'the application ended')

    def see_exactly(self, text, what=None):
        '''Waits until a label or list item reads exactly `text`.'''
        wait_until(lambda: self.stack.app_running() and text in self.window.texts(),
                   what or f'the window to show {text!r}')

    def see_in_log(self, *entries):
        '''Waits until the session's activity log has a row for each entry. The log shows the
        newest row first: a long one has its oldest rows scrolled out of sight, still in the log.'''
        def holds():
            rows = [name for name, _ in self.window.list_rows()]
            return all(any(e in row for row in rows) for e in entries)

        try:
            wait_until(lambda: self.stack.app_running() and holds(),
                       'the activity log to hold ' + ', '.join(repr(e) for e in entries))
        except AssertionError as error:
            try:
                rows = '\n'.join(f'  {name}' + ('' if seen else '  (scrolled out of sight)')
                                 for name, seen in self.window.list_rows())
            except Exception as reading:
                rows = f'  (the lists could not be read: {reading!r})'
            raise AssertionError(f'{error}; the lists held:\n{rows}') from None

    def click_text(self, text, role='label'):
        node = wait_until(lambda: self.window.find(role=role, name=text), f'a {role} {text!r}')
        self.window.click(node, self.stack.display)

    def add_device(self, adapter, address, name, rssi=-60):
        return self.stack.mock('AddLEDevice', adapter, address, f'{{"name": "{name}", "rssi": {rssi}}}')

    def heart_rate_sensor(self, adapter='hci0'):
        '''A device with a notifying characteristic; its path and the characteristic's.'''
        device = self.add_device(adapter, THERMO, 'Thermo')
        service = self.stack.mock('AddService', device, HEART_RATE)
        characteristic = self.stack.mock('AddCharacteristic', service, HEART_RATE_MEASUREMENT,
                                         ['read', 'notify'], b'\x00\x48')
        return device, characteristic

    def discovering(self, adapter):
        return bool(self.stack.bluez_property('/org/bluez/' + adapter, 'org.bluez.Adapter1', 'Discovering'))

    def label_after(self, label):
        '''The text of the label that follows the label `label` in the window (the value beside
        its caption), None when there is no such label.'''
        nodes = [(role, name) for _, role, name, _ in self.window.nodes() if role == 'label']
        for i, (_, name) in enumerate(nodes[:-1]):
            if name == label:
                return nodes[i + 1][1]
        return None

    def type_into_field_after(self, caption, text):
        '''Types `text` as a user would into the field under the caption `caption`.'''
        def field():
            nodes = self.window.nodes()
            for i, (_, role, name, _) in enumerate(nodes):
                if role == 'label' and name == caption:
                    return next((node for node, r, _, _ in nodes[i:] if r == 'text'), None)
            return None
        self.window.click(wait_until(field, f'a field under {caption!r}'), self.stack.display)
        subprocess.run(['xdotool', 'type', '--delay', '20', text], check=True, timeout=120,
                       env=dict(os.environ, DISPLAY=self.stack.display))

    def choose(self, current, item):
        '''Opens the pop-up list showing `current` and picks `item` with the pointer.'''
        self.click_text(current, role='combo box')
        self.click_text(item, role='list item')

    def row_action(self, row_text, action):
        '''Does the named action of the list row whose text holds `row_text`, as a screen reader's
        user would.'''
        Atspi = self.window.Atspi

        def row():
            for node, role, name, _ in self.window.nodes():
                if role == 'list item' and row_text in name:
                    return node
            return None
        node = wait_until(row, f'a row holding {row_text!r}')
        names = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
        self.assertIn(action, names)
        Atspi.Action.do_action(node, names.index(action))


    def click_contains(self, text):
        node = wait_until(lambda: self.window.find(contains=text), f'something showing {text!r}')
        self.window.click(node, self.stack.display)

    def open_first_template(self):
        '''A click on the first template card ("Read Battery Level"), under the templates' heading.'''
        heading = wait_until(lambda: self.window.find(role='label', name='TEMPLATES'), 'the templates')
        extents = self.window.Atspi.Component.get_extents(heading, self.window.Atspi.CoordType.SCREEN)
        subprocess.run(['xdotool', 'mousemove', '--sync', str(extents.x + 100), str(extents.y + 110), 'click', '1'],
                       env=dict(os.environ, DISPLAY=self.stack.display), check=True, timeout=60)

    def keys(self, *keys):
        subprocess.run(['xdotool', 'key', '--clearmodifiers'] + list(keys),
                       env=dict(os.environ, DISPLAY=self.stack.display), check=True, timeout=60)

    def window_events(self, *kinds):
        """What the application tells the accessibility bus, gathered as the waits run."""
        return Events(self.window, kinds)

    # --- cases ----------------------------------------------------------------------------

    def test_device_heard_during_the_scan_is_listed(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.launch()
        self.see('Scanning…', 'No devices yet')
        # bluetoothd announces a device it has just heard with InterfacesAdded.
        self.add_device('hci0', THERMO, 'Thermo')
        self.see_exactly('Thermo')
        self.see_exactly(THERMO)
        self.see_exactly('1 result')

    def test_services_exported_as_the_device_connects_are_shown_in_its_session(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device = self.add_device('hci0', THERMO, 'Thermo')
        self.launch()
        self.see_exactly('Thermo')
        # The link comes up as on a first connection: bluetoothd exports the device's GATT while
        # connecting, and says the services are resolved after that.
        self.stack.mock('SetFailure', device, 'Connect', 'silent', '')
        self.click_text('Thermo')
        self.see('Connecting to Thermo…')
        service = self.stack.mock('AddService', device, HEART_RATE)
        self.stack.mock('AddCharacteristic', service, HEART_RATE_MEASUREMENT, ['read', 'notify'], b'\x00\x48')
        self.stack.mock('SetFailure', device, 'Connect', '', '')
        self.stack.mock('CompleteConnection', device)
        self.see_exactly('Connected')
        self.see_exactly('Heart Rate')
        self.see_exactly('Heart Rate Measurement')
        self.see_exactly(HEART_RATE_MEASUREMENT)

    def test_adapter_pulled_out_is_told_and_another_plugged_in_is_used(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.add_device('hci0', THERMO, 'Thermo')
        self.launch()
        self.see('Scanning…')
        self.see_exactly('Thermo')
        self.stack.mock('RemoveLEAdapter', 'hci0')
        self.see_exactly('No Bluetooth adapter found')
        wait_until(lambda: 'Scanning…' not in self.window.texts(), 'the scan to end with its adapter')
        # Another dongle: the scan goes on with it, and what it hears is listed.
        self.stack.mock('AddLEAdapter', 'hci1', 'dongle')
        self.add_device('hci1', PULSE, 'Pulse')
        self.see_exactly('Scanning…')
        self.see_exactly('Pulse')
        self.assertNotIn('No Bluetooth adapter found', self.window.texts())

    def test_no_adapter_at_launch_is_told_and_one_plugged_in_later_is_used(self):
        self.launch()
        self.see_exactly('No Bluetooth adapter found')
        self.assertFalse(any('not supported' in t for t in self.window.texts()), self.window.texts())
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.add_device('hci0', THERMO, 'Thermo')
        self.see_exactly('Scanning…')
        self.see_exactly('Thermo')

    def test_session_keeps_its_log_and_subscription_through_bluetooth_off_and_a_bluetoothd_restart(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device, characteristic = self.heart_rate_sensor()
        self.launch()
        self.click_text('Thermo')
        self.click_text('Heart Rate Measurement')
        self.window.press('Read')
        self.window.press('Notify')
        self.see_in_log('Notifications enabled', '0x 00 48')
        wait_until(lambda: self.stack.mock('Notify', characteristic, b'\x00\x50'), 'the subscription at BlueZ')
        self.see_in_log('0x 00 50')
        session_log = ['Notifications enabled', '0x 00 48', '0x 00 50']

        def comes_back(value, leave, come_back, waiting):
            leave()
            self.see(waiting)
            come_back()
            self.see_exactly('Connected')
            # The record of the test so far, the characteristic chosen and its subscription.
            self.see_in_log(*session_log)
            self.see_exactly('Stop Notify')
            wait_until(lambda: self.stack.mock('Notify', characteristic, value),
                       'the subscription asked for again at BlueZ')
            self.see_in_log('0x ' + value.hex(' ').upper())
            session_log.append('0x ' + value.hex(' ').upper())

        # Bluetooth switched off and on.
        comes_back(b'\x00\x51',
                   lambda: self.stack.mock('SetPowered', 'hci0', False),
                   lambda: self.stack.mock('SetPowered', 'hci0', True),
                   'Waiting for Bluetooth')

        # bluetoothd stops (its links go with it) and starts again.
        def bluetoothd_stops():
            self.stack.mock('ReleaseBusName')
            wait_until(lambda: not self.stack.bluez_present(), 'bluetoothd to leave the bus')
            self.stack.mock('DropConnection', device)

        comes_back(b'\x00\x52', bluetoothd_stops, lambda: self.stack.mock('TakeBusName'), 'Waiting for')

    def test_a_strength_bluez_stops_holding_is_no_reading(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device, _ = self.heart_rate_sensor()
        self.launch()
        self.click_text('Thermo')
        self.see_exactly('Connected')
        self.see_exactly('-60 dBm')
        # The scan's discovery ends and bluetoothd no longer holds the device's signal strength: it
        # announces the RSSI invalidated. Another device heard after that marks when the app has
        # taken it in (the bus keeps bluetoothd's signals in order).
        self.stack.mock('ForgetProperties', device, ['RSSI'])
        self.add_device('hci0', PULSE, 'Pulse', rssi=-75)
        self.see_exactly('Pulse')
        self.see_exactly('-75')
        # No strength is drawn that the radio did not give: the last one heard stays, in the
        # scanner's row and in the session's header.
        self.assertEqual(self.label_after(THERMO), '-60', 'the strength in the scanner row of Thermo')
        self.assertEqual(self.label_after('RSSI'), '-60 dBm', "the strength in Thermo's session")

    def test_advertising_follows_what_bluez_holds_as_its_adapter_goes(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.launch()
        self.click_text('Advertising', role='list item')
        self.window.press('Start Advertising')
        self.see_exactly('Broadcasting to nearby BLE centrals.')
        wait_until(lambda: json.loads(self.stack.mock('Advertisement', 'hci0')), 'the advertisement registered')
        # The dongle is pulled out and another plugged in: nothing is registered with BlueZ now.
        self.stack.mock('RemoveLEAdapter', 'hci0')
        self.stack.mock('AddLEAdapter', 'hci1', 'dongle')
        self.see_exactly('Start Advertising')
        self.see_exactly('Advertising stopped: the Bluetooth adapter went away')
        self.assertIsNone(json.loads(self.stack.mock('Advertisement', 'hci1')))
        self.assertNotIn('Broadcasting to nearby BLE centrals.', self.window.texts())

    def test_services_the_connected_device_adds_and_removes_are_followed(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device, characteristic = self.heart_rate_sensor()
        self.launch()
        self.click_text('Thermo')
        self.see_exactly('Connected')
        self.see_exactly('Heart Rate Measurement')
        # The device's GATT database changes while connected: a service comes, then one goes.
        battery = self.stack.mock('AddService', device, '180F')
        self.stack.mock('AddCharacteristic', battery, '2A19', ['read'], b'\x5a')
        self.see_exactly('Battery Level')
        self.see_exactly('Heart Rate Measurement')
        self.stack.mock('RemoveGattObject', characteristic.rsplit('/', 1)[0])
        wait_until(lambda: 'Heart Rate Measurement' not in self.window.texts(), 'the removed service to go')
        self.see_exactly('Battery Level')

    def test_bluetooth_coming_back_with_sessions_reconnects_them_without_a_scan(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device, _ = self.heart_rate_sensor()
        self.launch()
        self.see_exactly('Scanning…')
        self.click_text('Thermo')
        self.click_text('Heart Rate Measurement')

        def comes_back(adapter, leave, come_back, waiting):
            leave()
            self.see(waiting)
            come_back()
            self.see_exactly('Connected')
            # A read's answer comes through the Bluetooth layer after whatever the return set going
            # there, a scan's start included: once it is logged, the scan has started or never will.
            read = len([row for row, _ in self.window.list_rows() if row.endswith('0x 00 48')])
            self.window.press('Read')
            wait_until(lambda: len([row for row, _ in self.window.list_rows() if row.endswith('0x 00 48')]) > read,
                       'the read answered')
            self.assertFalse(self.discovering(adapter), 'a scan started with a session to reconnect')
            # The scanner's list says it does not scan.
            self.see_exactly('Idle')
            self.assertNotIn('Scanning…', self.window.texts())

        # Bluetooth switched off and on.
        comes_back('hci0',
                   lambda: self.stack.mock('SetPowered', 'hci0', False),
                   lambda: self.stack.mock('SetPowered', 'hci0', True),
                   'Waiting for Bluetooth')

        # bluetoothd stops (its links go with it) and starts again.
        def bluetoothd_stops():
            self.stack.mock('ReleaseBusName')
            wait_until(lambda: not self.stack.bluez_present(), 'bluetoothd to leave the bus')
            self.stack.mock('DropConnection', device)

        comes_back('hci0', bluetoothd_stops, lambda: self.stack.mock('TakeBusName'), 'Waiting for')

        # The adapter pulled out and another plugged in, which hears the same device.
        def another_adapter():
            self.stack.mock('AddLEAdapter', 'hci1', 'dongle')
            self.heart_rate_sensor('hci1')

        comes_back('hci1', lambda: self.stack.mock('RemoveLEAdapter', 'hci0'), another_adapter, 'Waiting for')

    def test_a_refused_write_looks_refused_and_its_resend_tells_bluez_answer(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        device = self.add_device('hci0', THERMO, 'Thermo')
        service = self.stack.mock('AddService', device, HEART_RATE)
        control = self.stack.mock('AddCharacteristic', service, '2A39', ['write'], b'')
        self.stack.mock('SetFailure', control, 'WriteValue', 'org.bluez.Error.NotPermitted', 'Write not permitted')
        self.launch()
        self.click_text('Thermo')
        self.click_text('Heart Rate Control Point')
        self.type_into_field_after('WRITE', '01 02')
        self.window.press('Write')
        # The write's own row says it was not written; the error follows it.
        self.see_in_log('0x 01 02, Not written', 'Write not permitted')
        # Sent again, refused again: the resend says so, never that it went.
        self.row_action('0x 01 02', 'Resend this write')
        self.see('Write refused · Write not permitted')
        self.assertFalse(any('Write resent' in t for t in self.window.texts()), self.window.texts())
        wait_until(lambda: len([r for r, _ in self.window.list_rows() if r.endswith('0x 01 02, Not written')]) == 2,
                   'the resent write logged as not written')

    def test_a_session_keeps_its_value_formats(self):
        self.stack.mock('AddLEAdapter', 'hci0', 'ostrel')
        self.heart_rate_sensor()
        self.launch()
        self.click_text('Thermo')
        self.click_text('Heart Rate Measurement')
        self.window.press('Read')
        self.see_exactly('0x 00 48')
        self.choose('Hex', 'UInt16')
        self.see_exactly('18432')  # 00 48, little-endian

        def keeps_its_format(after):
            self.see_exactly('18432', f'the value still shown as UInt16 after {after}')
            self.assertIn('UInt16', self.window.texts())

        # Another section and back: the session's screen is built anew.
        self.click_text('Advertising', role='list item')
        self.see_exactly('Start Advertising')
        self.click_text('Home', role='list item')
        keeps_its_format('a tab switch')

        self.stack.mock('SetPowered', 'hci0', False)
        self.see('Waiting for Bluetooth')
        self.stack.mock('SetPowered', 'hci0', True)
        self.see_exactly('Connected')
        keeps_its_format('Bluetooth off and on')

        self.stack.mock('RemoveLEAdapter', 'hci0')
        self.see('Waiting for')
        self.stack.mock('AddLEAdapter', 'hci1', 'dongle')
        self.heart_rate_sensor('hci1')
        self.see_exactly('Connected')
        keeps_its_format('an adapter swap')

    def test_editor_tabs_by_the_desktops_keys_and_a_run_told_as_it_ends(self):
        self.launch()
        events = self.window_events('object:state-changed:showing', 'object:state-changed:selected')
        self.click_contains('Workflow')
        wait_until(lambda: self.window.find(role='page tab list'), 'the editor tabs as a page-tab list')
        self.open_first_template()

        def page_tabs():
            strip = self.window.find(role='page tab list')
            found = []
            for i in range(strip.get_child_count() if strip else 0):
                tab = strip.get_child_at_index(i)
                if tab is not None and tab.get_role_name() == 'page tab':
                    found.append((tab.get_name() or '', tab.get_state_set().contains(self.window.Atspi.StateType.SELECTED)))
            return found

        wait_until(lambda: [name for name, chosen in page_tabs() if chosen] != ['Workspace'] and len(page_tabs()) == 2,
                   'the template open in a selected tab beside the Workspace')
        # Back to the Workspace by keys, a second template, then round the tabs.
        self.keys('ctrl+Tab')
        wait_until(lambda: [name for name, chosen in page_tabs() if chosen] == ['Workspace'], 'the Workspace selected')
        self.open_first_template()
        wait_until(lambda: len(page_tabs()) == 3, 'a second editor tab')
        def chosen_at():
            return [i for i, (_, chosen) in enumerate(page_tabs()) if chosen]

        before = chosen_at()
        events.clear()
        self.keys('ctrl+Page_Up')
        wait_until(lambda: chosen_at() == [before[0] - 1], 'the tab before selected')
        wait_until(lambda: events.seen('object:state-changed:selected', role='page tab'),
                   'the new selection told over the accessibility bus')

        # A run that cannot reach its device: its failure and its end are told as they come.
        events.clear()
        self.keys('ctrl+r')
        wait_until(lambda: events.seen('object:state-changed:showing', role='notification', detail=1,
                                       contains='Workflow'),
                   "the run's end told by a notification shown")

        # Ctrl+W closes the tab shown.
        count = len(page_tabs())
        self.keys('ctrl+w')
        wait_until(lambda: len(page_tabs()) == count - 1, 'the tab closed by Ctrl+W')


def main():
    global APP, TEMPLATE, SHOTS
    APP, TEMPLATE, SHOTS, rest = arguments(__doc__)
    run_cases(ShippedAppOverBluez, __file__, rest)


if __name__ == '__main__':
    main()
