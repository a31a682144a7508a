'''The shipped application in a world of its own: a private system bus with the mock BlueZ, a
private session bus whose only service is the accessibility bus, an X server, and the `ostrel`
executable with its own home and XDG folders. What the window shows is read as assistive
technology reads it, over the accessibility bus (AT-SPI).

Every process started here dies with the stack, also those the buses start on their own: the
test process adopts orphans (PR_SET_CHILD_SUBREAPER) and ends whatever it adopted.
'''

import ctypes
import os
import select
import signal
import subprocess
import tempfile
import time

import dbus

PR_SET_CHILD_SUBREAPER = 36
MOCK_INTERFACE = 'org.ostrel.BluezMock'

# How long any one wait may take before the test gives up. Generous: the suite must pass on a
# machine loaded many times over; a wait ends as soon as its condition holds.
GUARD_SECONDS = float(os.environ.get('OSTREL_E2E_GUARD', '120'))

SYSTEM_BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
'''

# A session bus that can start the accessibility bus and nothing else (no keyring, no portal):
# what the application meets does not depend on the services of the machine running the test.
SESSION_BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''

A11Y_BUS_SERVICE = '''[D-BUS Service]
Name=org.a11y.Bus
Exec={launcher}
'''


class StackError(RuntimeError):
    pass


def wait_until(condition, what, guard=None):
    '''Polls `condition` until it gives something true, which it returns; fails after the guard.'''
    deadline = time.monotonic() + (guard or GUARD_SECONDS)
    pause = 0.02
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes while it is read
            last_error = error
        if time.monotonic() > deadline:
            detail = f' (last error: {last_error!r})' if last_error else ''
            raise AssertionError(f'timed out waiting for {what}{detail}')
        time.sleep(pause)
        pause = min(pause * 2, 0.25)


def _read_line(stream, guard, what):
    '''One line a child prints, within the guard.'''
    deadline = time.monotonic() + guard
    data = b''
    fd = stream.fileno()
    while not data.endswith(b'\n'):
        left = deadline - time.monotonic()
        if left <= 0:
            raise StackError(f'{what} printed nothing')
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise StackError(f'{what} ended before printing')
            data += chunk
    return data.decode().strip()


class Stack:
    def __init__(self, app, template, mock_template_owned=True):
        self.app_path = app
        self.template = template
        self.folder = tempfile.TemporaryDirectory(prefix='ostrel-shipped-')
        self.root = self.folder.name
        self.children = []  # (name, Popen), in start order
        self.app = None
        self.system_address = None
        self.session_address = None
        self.display = None
        self._control = None
        self._mock_owner = None
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    # --- processes ---------------------------------------------------------------------------

    def _path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self):
        '''The X server, both buses and the mock BlueZ (without adapters); then the caller's turn.'''
        self.start_display()
        self.start_buses()
        self.start_mock()

    def _start(self, name, args, env=None, stdout=None, pass_fds=()):
        log = open(self._path(name + '.log'), 'wb')
        process = subprocess.Popen(args, env=env, stdout=stdout or log, stderr=log, stdin=subprocess.DEVNULL,
                                   start_new_session=True, pass_fds=pass_fds)
        log.close()
        self.children.append((name, process))
        return process

    def log(self, name):
        try:
            with open(self._path(name + '.log'), 'rb') as f:
                return f.read().decode(errors='replace')
        except OSError:
            return ''

    def _bus_daemon(self, name, config_text):
        config = self._path(name + '.conf')
        with open(config, 'w') as f:
            f.write(config_text)
        # What the bus starts (the accessibility bus) finds our X server, never the user's.
        env = {k: v for k, v in os.environ.items() if not k.startswith(('DBUS_', 'AT_SPI', 'WAYLAND'))}
        env['DISPLAY'] = self.display
        daemon = self._start(name, ['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                             env=env, stdout=subprocess.PIPE)
        return _read_line(daemon.stdout, GUARD_SECONDS, name)

    def start_buses(self):
        self.system_address = self._bus_daemon('system-bus', SYSTEM_BUS_CONFIG.format(socket=self._path('system_bus')))
        services = self._path('session-services')
        os.makedirs(services)
        with open(os.path.join(services, 'org.a11y.Bus.service'), 'w') as f:
            f.write(A11Y_BUS_SERVICE.format(launcher='/usr/libexec/at-spi-bus-launcher'))
        self.session_address = self._bus_daemon(
            'session-bus', SESSION_BUS_CONFIG.format(socket=self._path('session_bus'), services=services))

    def start_mock(self):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.system_address)
        python = '/usr/bin/python3' if os.access('/usr/bin/python3', os.X_OK) else 'python3'
        self._start('mock-bluez', [python, '-m', 'dbusmock', '--system', '--template', self.template], env=env)
        self._control = dbus.bus.BusConnection(self.system_address)
        wait_until(lambda: self._control.name_has_owner('org.bluez') or self._ended('mock-bluez'),
                   'the mock BlueZ on the bus')
        if self._ended('mock-bluez'):
            raise StackError('the mock BlueZ ended: ' + self.log('mock-bluez'))
        self._mock_owner = self._control.get_name_owner('org.bluez')

    def start_display(self):
        read_end, write_end = os.pipe()
        self._start('xvfb', ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1440x900x24', '-nolisten', 'tcp'],
                            pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end, 'rb', buffering=0) as stream:
            self.display = ':' + _read_line(stream, GUARD_SECONDS, 'Xvfb')

    def _ended(self, name):
        return any(n == name and p.poll() is not None for n, p in self.children)

    def environment(self):
        '''What the application and the accessibility client see.'''
        home = self._path('home')
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(('XDG_', 'QT_', 'DBUS_', 'AT_SPI', 'WAYLAND'))}
        env.update({
            'HOME': home,
            'XDG_CONFIG_HOME': os.path.join(home, '.config'),
            'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
            'XDG_CACHE_HOME': os.path.join(home, '.cache'),
            'XDG_STATE_HOME': os.path.join(home, '.local', 'state'),
            'XDG_RUNTIME_DIR': self._path('runtime'),
            'DISPLAY': self.display,
            'DBUS_SYSTEM_BUS_ADDRESS': self.system_address,
            'DBUS_SESSION_BUS_ADDRESS': self.session_address,
            'QT_QPA_PLATFORM': 'xcb',
            'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
            'NO_AT_BRIDGE': '0',
        })
        return env

    def returning_user(self):
        '''The settings of someone who has seen the welcome screens: the application opens on
        its main screen, as on most launches.'''
        folder = os.path.join(self.environment()['XDG_CONFIG_HOME'], 'Ostrel')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'OstrelMac.json'), 'w') as f:
            f.write('{"OstrelMac.intro.shown.v1": true}')

    def start_app(self, extra_env=None):
        env = self.environment()
        os.makedirs(env['HOME'], exist_ok=True)
        os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700, exist_ok=True)
        env.update(extra_env or {})
        self.app = self._start('ostrel', [self.app_path], env=env)
        return self.app

    def app_running(self):
        return self.app is not None and self.app.poll() is None

    def stop(self):
        for _, process in reversed(self.children):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for _, process in reversed(self.children):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
            if process.stdout:
                process.stdout.close()
        self._end_adopted()
        self.folder.cleanup()

    def _end_adopted(self):
        '''Ends what the buses started (the accessibility bus and its registry), adopted by us.'''
        me = os.getpid()
        for _ in range(50):
            adopted = []
            for entry in os.listdir('/proc'):
                if not entry.isdigit():
                    continue
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        fields = f.read().rsplit(')', 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == me:
                    adopted.append(int(entry))
            if not adopted:
                return
            for pid in adopted:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            for pid in adopted:
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    pass

    # --- the mock BlueZ ----------------------------------------------------------------------

    def mock(self, method, *args, interface=MOCK_INTERFACE):
        proxy = self._control.get_object(self._mock_owner, '/')
        return proxy.get_dbus_method(method, interface)(*args, timeout=GUARD_SECONDS)

    def bluez_property(self, path, interface, name):
        '''A property of a mock BlueZ object, read from the mock itself (also while bluetoothd is
        away); None when the object or the property is not there.'''
        proxy = self._control.get_object(self._mock_owner, path)
        try:
            return proxy.Get(interface, name, dbus_interface=dbus.PROPERTIES_IFACE, timeout=GUARD_SECONDS)
        except dbus.exceptions.DBusException:
            return None

    def bluez_present(self):
        return self._control.name_has_owner('org.bluez')

    def screenshot(self, path):
        try:
            subprocess.run(['import', '-window', 'root', path], env=dict(os.environ, DISPLAY=self.display),
                           timeout=GUARD_SECONDS, check=False, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired):
            pass  # only a help for reading a failure


class Window:
    '''The application as the accessibility bus shows it.'''

    def __init__(self, environment):
        # The client library finds the accessibility bus through the session bus it is given.
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = environment['DBUS_SESSION_BUS_ADDRESS']
        os.environ['DISPLAY'] = environment['DISPLAY']
        os.environ.pop('AT_SPI_BUS_ADDRESS', None)
        import gi
        gi.require_version('Atspi', '2.0')
        from gi.repository import Atspi
        self.Atspi = Atspi
        # A busy machine answers slowly; a question is only given up on well after that.
        guard_ms = int(GUARD_SECONDS * 1000)
        Atspi.set_timeout(guard_ms // 4, guard_ms)
        self._app = None

    def application(self):
        if self._app is None:
            def find():
                desktop = self.Atspi.get_desktop(0)
                for i in range(desktop.get_child_count()):
                    child = desktop.get_child_at_index(i)
                    if child is not None and child.get_name() == 'OstrelMac':
                        return child
                return None
            self._app = wait_until(find, 'the application on the accessibility bus')
            # Every question goes to the application: nothing is answered from a stale cache.
            self._app.set_cache_mask(self.Atspi.Cache.NONE)
        return self._app

    def nodes(self, showing_only=True):
        '''(node, role, name, text) for every node, depth first.'''
        out = []
        showing = self.Atspi.StateType.SHOWING

        def walk(node, depth):
            if node is None or depth > 60:
                return
            states = node.get_state_set()
            if showing_only and depth > 1 and not states.contains(showing):
                return
            name = node.get_name() or ''
            text = ''
            if 'Text' in node.get_interfaces():
                text = self.Atspi.Text.get_text(node, 0, -1) or ''
            out.append((node, node.get_role_name(), name, text))
            for i in range(node.get_child_count()):
                walk(node.get_child_at_index(i), depth + 1)

        walk(self.application(), 0)
        return out

    def texts(self):
        '''Every name and text shown, in tree order.'''
        shown = []
        for _, _, name, text in self.nodes():
            for t in (name, text):
                if t and t not in shown:
                    shown.append(t)
        return shown

    def shows(self, *needles):
        '''Whether every needle appears in something shown (a name or text containing it).'''
        shown = self.texts()
        return all(any(n in t for t in shown) for n in needles)

    def list_rows(self):
        '''(name, in sight) of every row of the lists shown, also of rows scrolled out of sight:
        what a list holds, as a user scrolling it would read it.'''
        showing = self.Atspi.StateType.SHOWING
        rows = []
        for node, role, _, _ in self.nodes():
            if role != 'list':
                continue
            for i in range(node.get_child_count()):
                row = node.get_child_at_index(i)
                if row is not None and row.get_role_name() == 'list item':
                    rows.append((row.get_name() or '', row.get_state_set().contains(showing)))
        return rows

    def find(self, role=None, name=None, contains=None):
        for node, r, n, text in self.nodes():
            if role and r != role:
                continue
            if name is not None and n != name:
                continue
            if contains is not None and contains not in n and contains not in text:
                continue
            return node
        return None

    def press(self, name, role='push button'):
        '''Does what a click on the control would (its first action).'''
        node = wait_until(lambda: self.find(role=role, name=name), f'a {role} "{name}"')
        self.Atspi.Action.do_action(node, 0)
        return node

    def dump(self):
        return '\n'.join(f'{r}: {n!r} {t!r}' for _, r, n, t in self.nodes())

    def click(self, node, display):
        '''A click of the pointer in the middle of what the node shows, as a user's would be.'''
        extents = self.Atspi.Component.get_extents(node, self.Atspi.CoordType.SCREEN)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        subprocess.run(['xdotool', 'mousemove', '--sync', str(x), str(y), 'click', '1'],
                       env=dict(os.environ, DISPLAY=display), check=True, timeout=GUARD_SECONDS)


# --- running the cases of a script ------------------------------------------------------------

def case_failed(case):
    '''Whether a unittest case has failed so far, read in its tearDown. Before Python 3.11 the
    outcome gathers the case's errors itself; from 3.11 on they go to the result as they happen,
    and the outcome's `success` is reset for each part of the run (tearDown included), so it tells
    nothing there.'''
    outcome = case._outcome
    if hasattr(outcome, 'errors'):
        return any(error for _, error in outcome.errors)
    result = outcome.result
    return any(test is case for test, _ in list(result.errors) + list(result.failures))


def tell_what_was_seen(case, stack, window, shots):
    '''For a failed case: a screenshot in `shots` (when given), what the window showed over the
    accessibility bus, and the end of the application's output.'''
    import sys
    if shots:
        os.makedirs(shots, exist_ok=True)
        stack.screenshot(os.path.join(shots, case._testMethodName + '.png'))
    try:
        seen = window.dump() if window else '(no window read)'
    except Exception as error:
        seen = f'(the window could not be read: {error!r})'
    print(f'--- what the window showed\n{seen}\n--- the application\'s output\n{stack.log("ostrel")[-4000:]}',
          file=sys.stderr)


def arguments(description):
    '''The shipped executable, the mock BlueZ's template and the screenshots' folder, as every
    script of cases takes them; what is left goes to unittest.'''
    import argparse
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--app', required=True, help='the ostrel executable')
    parser.add_argument('--template', required=True, help="the mock BlueZ's python-dbusmock template")
    parser.add_argument('--shots', help='a folder for screenshots of failed cases')
    args, rest = parser.parse_known_args()
    return os.path.abspath(args.app), os.path.abspath(args.template), args.shots, rest


def run_cases(case_class, script, rest):
    '''Runs the cases named in `rest` (every case of the class when none is), each in a process of
    its own: the accessibility client library keeps the first accessibility bus it met for the life
    of its process.'''
    import sys
    import unittest
    names = [n for n in rest if not n.startswith('-')] or [
        f'{case_class.__name__}.{n}' for n in unittest.TestLoader().getTestCaseNames(case_class)]
    if len(names) == 1:
        unittest.main(module=sys.modules[case_class.__module__], argv=[sys.argv[0]] + rest, verbosity=2)
    failed = []
    for name in names:
        if subprocess.call([sys.executable, os.path.abspath(script)] + sys.argv[1:len(sys.argv) - len(rest)] +
                           [name]) != 0:
            failed.append(name)
    print('failed: ' + ', '.join(failed) if failed else f'all {len(names)} cases passed', file=sys.stderr)
    sys.exit(1 if failed else 0)
