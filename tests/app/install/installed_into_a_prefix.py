'''The build installed as a packager installs it, checked as the desktop reads it.

`cmake --install --prefix P` into a scratch prefix, and a staged install (DESTDIR) of another
prefix: every file lands below the prefix (or the stage), and the only caches refreshed are the
prefix's own. Then, with only that prefix and the system's data folders in sight, the desktop's
MIME database (GIO, what file managers and `gio open` use) types a saved bundle and a workflow
document as Ostrel's and a plain JSON file not; Ostrel is offered for its own types and for no
JSON file; the AppStream metadata and the desktop entry validate; the icon is there as PNG in every
size from 16 to 512.

    installed_into_a_prefix.py --build build --fixture tests/workflow/model/fixtures/documents/x.json
'''

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
FIXTURE = None  # a workflow document as the app writes it

BUNDLE_TYPE = 'application/x-ostrel-workflow'
DOCUMENT_TYPE = 'application/x-ostrel-workflow-json'
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
CACHE_TOOLS = ('update-mime-database', 'update-desktop-database', 'gtk-update-icon-cache',
               'xdg-icon-resource', 'xdg-desktop-menu', 'xdg-mime')

# Asked in a process of its own: GIO reads XDG_DATA_DIRS once, when first used.
GIO_PROBE = r'''
import json, sys
import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio
questions = json.load(sys.stdin)
answers = {}
for key, (kind, arg) in questions.items():
    if kind == 'file':
        answers[key] = Gio.File.new_for_path(arg).query_info('standard::content-type', 0, None).get_content_type()
    elif kind == 'name':
        answers[key] = Gio.content_type_guess(arg, None)[0]
    elif kind == 'data':
        answers[key] = Gio.content_type_guess(None, open(arg, 'rb').read())[0]
    elif kind == 'handlers':
        answers[key] = [a.get_id() for a in Gio.AppInfo.get_all_for_type(arg)]
    elif kind == 'default':
        app = Gio.AppInfo.get_default_for_type(arg, False)
        answers[key] = app.get_id() if app else None
json.dump(answers, sys.stdout)
'''


def python():
    return '/usr/bin/python3' if os.access('/usr/bin/python3', os.X_OK) else sys.executable


class InstalledIntoAPrefix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='ostrel-install-')
        root = cls.scratch.name
        cls.prefix = os.path.join(root, 'prefix')
        cls.stage = os.path.join(root, 'stage')
        cls.refreshed = os.path.join(root, 'refreshed.log')
        # Every cache tool the install could call, logged: what it was asked to refresh tells
        # whether anything outside the prefix was touched. The real tool runs only on folders of
        # the scratch folder, so a faulty install cannot change the machine's caches either.
        tools = os.path.join(root, 'tools')
        os.makedirs(tools)
        for tool in CACHE_TOOLS:
            real = shutil.which(tool)
            with open(os.path.join(tools, tool), 'w') as f:
                f.write('#!/bin/sh\nprintf "%s\\n" "$0 $*" >> "{log}"\n'.format(log=cls.refreshed))
                f.write('for a in "$@"; do case "$a" in -*|{root}/*) ;; *) exit 0;; esac; done\n'.format(root=root))
                f.write(f'exec "{real}" "$@"\n' if real else 'exit 0\n')
            os.chmod(os.path.join(tools, tool), 0o755)
        cls.tools = tools
        cls.prefix_install = cls.install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def install(cls, prefix, destdir=None):
        env = {k: v for k, v in os.environ.items() if k != 'DESTDIR'}
        env['PATH'] = cls.tools + os.pathsep + env.get('PATH', '')
        if destdir:
            env['DESTDIR'] = destdir
        if os.path.exists(cls.refreshed):
            os.remove(cls.refreshed)
        subprocess.run(['cmake', '--install', BUILD, '--prefix', prefix], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(BUILD, 'install_manifest.txt')) as f:
            written = [line.strip() for line in f if line.strip()]
        refreshed = []
        if os.path.exists(cls.refreshed):
            with open(cls.refreshed) as f:
                refreshed = [line.split() for line in f if line.strip()]
        return written, refreshed

    def gio(self, questions):
        # A desktop entry whose program is not on the PATH is passed over.
        env = dict(os.environ,
                   PATH=os.path.join(self.prefix, 'bin') + os.pathsep + os.environ.get('PATH', ''),
                   XDG_DATA_DIRS=os.path.join(self.prefix, 'share') + ':/usr/share',
                   XDG_DATA_HOME=os.path.join(self.scratch.name, 'data-home'),
                   XDG_CONFIG_HOME=os.path.join(self.scratch.name, 'config-home'),
                   XDG_CONFIG_DIRS=os.path.join(self.scratch.name, 'config-dirs'))
        out = subprocess.run([python(), '-c', GIO_PROBE], input=json.dumps(questions), env=env,
                             capture_output=True, text=True, check=True)
        return json.loads(out.stdout)

    # --- cases --------------------------------------------------------------------------------

    def test_install_writes_and_refreshes_only_inside_its_prefix(self):
        # (what, install, stage, prefix): the manifest names the files without the stage.
        cases = [
            ('a prefix', lambda: self.prefix_install, '', self.prefix),
            ('a staged install', lambda: self.install('/usr', self.stage), self.stage, '/usr'),
        ]
        for what, installed, destdir, prefix in cases:
            with self.subTest(what):
                written, refreshed = installed()
                inside = destdir + prefix
                self.assertTrue(written, 'nothing installed')
                outside = [p for p in written if not p.startswith(prefix + os.sep)]
                self.assertEqual(outside, [], f'{what}: files written outside {prefix}')
                missing = [p for p in written if not os.path.exists(destdir + p)]
                self.assertEqual(missing, [], f'{what}: files not in {inside}')
                for tool, *folders in refreshed:
                    if destdir:
                        self.fail(f'a staged install refreshed a cache: {tool} {folders}')
                    for folder in folders:
                        self.assertTrue(os.path.abspath(folder).startswith(inside + os.sep),
                                        f'{os.path.basename(tool)} refreshed {folder}, outside {inside}')
        # The prefix's own MIME cache is up to date, so the types work at once.
        self.assertTrue(os.path.exists(os.path.join(self.prefix, 'share', 'mime', 'mime.cache')))

    def test_the_desktop_types_the_apps_documents_and_no_other_json(self):
        work = os.path.join(self.scratch.name, 'files')
        bundle = os.path.join(work, 'Door monitor.ostrel')
        os.makedirs(os.path.join(bundle, 'assets'))
        shutil.copy(FIXTURE, os.path.join(bundle, 'workflow.json'))
        named = os.path.join(work, 'Door monitor.workflow.json')
        shutil.copy(FIXTURE, named)
        empty = os.path.join(work, 'empty-document')
        with open(empty, 'w') as f:
            f.write('{\n  "edges": [],\n  "groups": [],\n  "nodes": []\n}')
        data = os.path.join(work, 'data.json')
        with open(data, 'w') as f:
            f.write('{"hello":[1,2,3]}')
        graph = os.path.join(work, 'graph')
        with open(graph, 'w') as f:
            f.write('{"edges": [{"from": 1, "to": 2}], "nodes": [1, 2]}')

        answers = self.gio({
            'bundle by name': ('name', bundle),
            'bundle folder': ('file', bundle),
            'document by content': ('data', os.path.join(bundle, 'workflow.json')),
            'empty document by content': ('data', empty),
            'document by name': ('file', named),
            'data.json': ('file', data),
            'data.json by content': ('data', data),
            'a graph that is no workflow': ('data', graph),
            'json handlers': ('handlers', 'application/json'),
            'bundle handler': ('default', BUNDLE_TYPE),
            'document handler': ('default', DOCUMENT_TYPE),
        })
        expected = {
            'bundle by name': BUNDLE_TYPE,
            # A folder is a folder to the database, whatever its name: the type of a bundle is
            # found by its name only.
            'bundle folder': 'inode/directory',
            'document by content': DOCUMENT_TYPE,
            'empty document by content': DOCUMENT_TYPE,
            'document by name': DOCUMENT_TYPE,
            'data.json': 'application/json',
            'bundle handler': 'ostrel.desktop',
            'document handler': 'ostrel.desktop',
        }
        for key, want in expected.items():
            with self.subTest(key):
                self.assertEqual(answers[key], want)
        for key in ('data.json by content', 'a graph that is no workflow'):
            with self.subTest(key):
                self.assertNotIn(answers[key], (BUNDLE_TYPE, DOCUMENT_TYPE))
        self.assertNotIn('ostrel.desktop', answers['json handlers'], 'Ostrel offered for every JSON file')

    def test_metainfo_and_desktop_entry_validate(self):
        share = os.path.join(self.prefix, 'share')
        metainfo = [os.path.join(share, 'metainfo', n) for n in os.listdir(os.path.join(share, 'metainfo'))]
        self.assertEqual(len(metainfo), 1, metainfo)
        checks = [
            ['appstreamcli', 'validate', '--no-net', '--explain', metainfo[0]],
            ['desktop-file-validate', os.path.join(share, 'applications', 'ostrel.desktop')],
        ]
        for command in checks:
            with self.subTest(command[0]):
                run = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertNotIn('error:', (run.stdout + run.stderr).lower())
        with open(metainfo[0]) as f:
            self.assertIn('<launchable type="desktop-id">ostrel.desktop</launchable>', f.read())

    def test_icons_are_pngs_of_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = os.path.join(self.prefix, 'share', 'icons', 'hicolor', f'{size}x{size}', 'apps', 'ostrel.png')
                with open(path, 'rb') as f:
                    head = f.read(24)
                self.assertEqual(head[:8], b'\x89PNG\r\n\x1a\n')
                self.assertEqual(struct.unpack('>II', head[16:24]), (size, size))
        self.assertTrue(os.path.exists(
            os.path.join(self.prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', 'ostrel.svg')))


def main():
    global BUILD, FIXTURE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', required=True)
    parser.add_argument('--fixture', required=True)
    args, rest = parser.parse_known_args()
    BUILD, FIXTURE = os.path.abspath(args.build), os.path.abspath(args.fixture)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
