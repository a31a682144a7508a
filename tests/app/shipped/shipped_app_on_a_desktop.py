'''The shipped `ostrel` executable on a desktop with a window manager (Openbox) whose usable area
leaves room for a panel along the top: where its window opens and comes back, and what it says of
files handed to it that it cannot open.

Each case starts the real program in a world of its own (ostrel_stack.py) and reads it as a user
sees it: the window's frame through the X server and the window manager, what it shows through the
accessibility bus.

Run by CTest, one case per test:
    shipped_app_on_a_desktop.py --app build/bin/ostrel --template tests/support/bluez/ostrel_bluez.py \\
        ShippedAppOnADesktop.test_window_opens_inside_the_usable_area_and_comes_back_as_left
'''

import os
import subprocess
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ostrel_stack import GUARD_SECONDS, Stack, Window, arguments, case_failed, run_cases, wait_until  # noqa: E402

warnings.filterwarnings('ignore', category=DeprecationWarning)
warnings.filterwarnings('ignore', category=ImportWarning)

APP = None
TEMPLATE = None
SHOTS = None  # a folder for screenshots: of each case as it ends, and of a failed one

SCREEN = (1440, 900)
PANEL = 32  # the window manager keeps this much at the top of the screen for a panel
USABLE = (0, PANEL, SCREEN[0], SCREEN[1] - PANEL)  # x, y, width, height


class ShippedAppOnADesktop(unittest.TestCase):
    def setUp(self):
        self.stack = Stack(APP, TEMPLATE)
        self.addCleanup(self.stack.stop)
        self.stack.start()
        self.start_window_manager()
        self.window = None
        self.stack.returning_user()

    def tearDown(self):
        failed = case_failed(self)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.stack.screenshot(os.path.join(SHOTS, self._testMethodName + ('-failed' if failed else '') + '.png'))
        if failed:
            print(f'--- the application\'s output\n{self.stack.log("ostrel")[-4000:]}', file=sys.stderr)

    # --- the desktop ---------------------------------------------------------------------------

    def start_window_manager(self):
        with open('/etc/xdg/openbox/rc.xml') as f:
            config = f.read()
        config = config.replace('<top>0</top>', f'<top>{PANEL}</top>', 1)
        path = os.path.join(self.stack.root, 'openbox-rc.xml')
        with open(path, 'w') as f:
            f.write(config)
        env = dict(self.stack.environment(), HOME=self.stack.root)
        self.stack._start('openbox', ['openbox', '--config-file', path], env=env)
        wait_until(lambda: self.x(['xprop', '-root', '_NET_WORKAREA']).split('=')[-1].split(',')[:4] ==
                   [f' {USABLE[0]}', f' {USABLE[1]}', f' {USABLE[2]}', f' {USABLE[3]}'],
                   "the window manager's usable area")

    def x(self, args, check=True):
        run = subprocess.run(args, env=dict(os.environ, DISPLAY=self.stack.display), capture_output=True,
                             text=True, timeout=GUARD_SECONDS)
        if check and run.returncode != 0:
            raise AssertionError(f'{args[0]} failed: {run.stderr}')
        return run.stdout

    def app_window(self):
        '''The application's top-level window, once the window manager shows it.'''
        def find():
            out = self.x(['xdotool', 'search', '--onlyvisible', '--pid', str(self.stack.app.pid)], check=False)
            ids = [int(i) for i in out.split()]
            for i in ids:
                if '_NET_FRAME_EXTENTS' in self.x(['xprop', '-id', str(i), '_NET_FRAME_EXTENTS'], check=False) and \
                        'not found' not in self.x(['xprop', '-id', str(i), '_NET_FRAME_EXTENTS'], check=False):
                    return i
            return None
        return wait_until(lambda: self.stack.app_running() and find(), 'the window, framed by the window manager')

    def placement(self, window):
        '''(frame as x, y, width, height; the window's own area; maximised) as the X server has them.'''
        info = self.x(['xwininfo', '-id', str(window)])
        field = {}
        for line in info.splitlines():
            if ':' in line:
                key, _, value = line.strip().partition(':')
                field[key.strip()] = value.strip()
        own = (int(field['Absolute upper-left X']), int(field['Absolute upper-left Y']),
               int(field['Width']), int(field['Height']))
        extents = self.x(['xprop', '-id', str(window), '_NET_FRAME_EXTENTS']).split('=')[-1]
        left, right, top, bottom = (int(v) for v in extents.split(','))
        frame = (own[0] - left, own[1] - top, own[2] + left + right, own[3] + top + bottom)
        state = self.x(['xprop', '-id', str(window), '_NET_WM_STATE'])
        maximised = '_NET_WM_STATE_MAXIMIZED_VERT' in state and '_NET_WM_STATE_MAXIMIZED_HORZ' in state
        return frame, own, maximised

    def assertInsideUsableArea(self, frame):
        x, y, w, h = frame
        ux, uy, uw, uh = USABLE
        self.assertTrue(ux <= x and uy <= y and x + w <= ux + uw and y + h <= uy + uh,
                        f'the frame {frame} reaches past the usable area {USABLE}')

    def toggle_maximised(self, window):
        '''A double click on the title bar, as a user maximises or restores a window.'''
        frame, own, _ = self.placement(window)
        x, y = own[0] + own[2] // 2, (frame[1] + own[1]) // 2
        self.x(['xdotool', 'mousemove', '--sync', str(x), str(y), 'click', '--repeat', '2', '--delay', '80', '1'])

    def quit_with_keyboard(self, window):
        self.x(['xdotool', 'windowactivate', '--sync', str(window)], check=False)
        self.x(['xdotool', 'key', '--clearmodifiers', 'ctrl+q'])
        wait_until(lambda: not self.stack.app_running(), 'the application to quit')
        self.assertEqual(self.stack.app.returncode, 0, self.stack.log('ostrel')[-2000:])

    def launch(self, *files):
        '''Starts the program, as the stack does, with `files` on its command line.'''
        env = self.stack.environment()
        os.makedirs(env['HOME'], exist_ok=True)
        os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700, exist_ok=True)
        self.stack.app = self.stack._start('ostrel', [self.stack.app_path, *files], env=env)
        return self.app_window()

    # --- cases -----------------------------------------------------------------------------

    def test_window_opens_inside_the_usable_area_and_comes_back_as_left(self):
        window = self.launch()
        # The first launch fills the usable area, maximised, the frame inside it.
        frame, _, maximised = wait_until(lambda: (lambda p: p if p[2] else None)(self.placement(window)),
                                         'the first window to be maximised')
        self.assertInsideUsableArea(frame)

        # Restored to a window of its own, made smaller and put somewhere else.
        self.toggle_maximised(window)
        wait_until(lambda: not self.placement(window)[2], 'the window to be restored')
        self.assertInsideUsableArea(self.placement(window)[0])
        self.x(['xdotool', 'windowsize', '--sync', str(window), '1260', '760'])
        self.x(['xdotool', 'windowmove', '--sync', str(window), '90', '70'])
        wait_until(lambda: self.placement(window)[1][2:] == (1260, 760), 'the new size')
        wait_until(lambda: self.placement(window)[1][:2] != (0, 0), 'the new place')
        _, left, _ = self.placement(window)
        self.quit_with_keyboard(window)

        window = self.launch()
        wait_until(lambda: self.placement(window)[1] == left and not self.placement(window)[2],
                   f'the window to come back at {left}, not maximised')
        self.assertInsideUsableArea(self.placement(window)[0])

        # Maximised when quit: maximised when it comes back.
        self.toggle_maximised(window)
        wait_until(lambda: self.placement(window)[2], 'the window to be maximised')
        self.quit_with_keyboard(window)
        window = self.launch()
        wait_until(lambda: self.placement(window)[2], 'the window to come back maximised')
        self.assertInsideUsableArea(self.placement(window)[0])
        # ... and restored, to the place it had before.
        self.toggle_maximised(window)
        wait_until(lambda: self.placement(window)[1] == left and not self.placement(window)[2],
                   f'the restored window at {left}')

    def test_files_that_are_no_workflow_are_refused_in_words_and_nothing_is_added(self):
        env = self.stack.environment()
        workflows = os.path.join(env['XDG_DATA_HOME'], 'Ostrel', 'OstrelMac', 'Workflows')
        downloads = os.path.join(env['HOME'], 'Downloads')
        os.makedirs(downloads, exist_ok=True)
        hello = os.path.join(downloads, 'hello.json')
        with open(hello, 'w') as f:
            f.write('{"hello":[1,2,3]}')
        missing = os.path.join(downloads, 'missing.json')

        def workspace_files():
            return sorted(os.listdir(workflows)) if os.path.isdir(workflows) else []

        # JSON of something else, on the command line of the first launch.
        window = self.launch(hello)
        wait_until(lambda: self.placement(window)[2], 'the first window to be maximised')
        self.window = Window(env)
        self.window.application()
        wait_until(lambda: self.stack.app_running() and
                   self.window.shows("Couldn't open hello.json: It is JSON, but not an Ostrel workflow."),
                   'the refusal of hello.json')
        self.assertFalse(self.window.shows('Imported hello.json'))
        self.assertNotIn('hello.json', workspace_files())
        before = workspace_files()

        # A file that is not there, handed to the running instance by a second launch.
        second = subprocess.run([self.stack.app_path, missing], env=env, timeout=GUARD_SECONDS,
                                capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors='replace'))
        wait_until(lambda: self.stack.app_running() and
                   self.window.shows("Couldn't open missing.json: There is no such file."),
                   'the refusal of missing.json')
        self.assertEqual(workspace_files(), before)
        # Brought forward for the file as it was: still maximised.
        self.assertTrue(self.placement(window)[2], 'the window left its maximised state')
        # No editor tab was opened for either: the workspace's own title stays.
        self.assertFalse(any(t in ('hello', 'missing') for t in self.window.texts()), self.window.texts())


def main():
    global APP, TEMPLATE, SHOTS
    APP, TEMPLATE, SHOTS, rest = arguments(__doc__)
    run_cases(ShippedAppOnADesktop, __file__, rest)


if __name__ == '__main__':
    main()
