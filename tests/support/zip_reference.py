#!/usr/bin/env python3
"""What other archivers make of the archives in tests/fixtures/corpus.

For every archive named in SOURCES.tsv this asks Python's zipfile, Info-ZIP
unzip and 7-Zip whether they open it and whether its entries test good, and
records each entry's name, sizes, CRC and a hash of the bytes a reference tool
extracted (Python's, or 7-Zip's for a method Python lacks). The result,
expected.json, is committed: the corpus test reads it instead of running the
three tools, so it gives the same answer on every machine whatever their
versions, and stays fast.

    python3 tests/support/zip_reference.py [--check]

--check compares with the committed expected.json instead of writing it.
"""
import json
import os
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', 'fixtures', 'corpus')


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    return '%016x' % h


def run(args, cwd=None):
    try:
        p = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        return p.returncode, p.stdout
    except (OSError, subprocess.TimeoutExpired):
        return None, b''


def unzip_verdict(path):
    # Exit 1 is a warning after which every entry still tested good (bytes
    # before the first entry, say), unless entries were skipped for want of
    # the password; 81 and 82 mean entries it could not decompress. 9 means
    # it found no archive; anything else, damage.
    code, out = run(['unzip', '-tq', '-P', 'not-the-password', path])
    if code is None:
        return 'unavailable'
    if code == 1 and b'incorrect password' in out:
        return 'unsupported'
    return {0: 'good', 1: 'good', 81: 'unsupported', 82: 'unsupported',
            9: 'unopened'}.get(code, 'bad')


def sevenzip_verdict(path):
    code, out = run(['7z', 't', '-pnot-the-password', '-tzip', path])
    if code is None:
        return 'unavailable'
    if code == 0:
        return 'good'
    text = out.decode('utf-8', 'replace')
    if "Can't open as archive" in text or 'Is not archive' in text:
        return 'unopened'
    errors = [line for line in text.splitlines() if line.startswith('ERROR:')]
    if errors and all('Wrong password' in line or 'Unsupported Method' in line
                      for line in errors):
        return 'unsupported'
    return 'bad'


def consensus(verdicts):
    """good or bad when the tools that could test entries agree, else disputed."""
    tested = {v for v in verdicts if v in ('good', 'bad')}
    return tested.pop() if len(tested) == 1 else 'disputed' if tested else 'untested'


def sevenzip_bytes(path):
    """The files 7-Zip extracts, by name, or {} when it extracts nothing."""
    with tempfile.TemporaryDirectory() as out:
        run(['7z', 'x', '-y', '-pnot-the-password', '-tzip', '-o' + out, path])
        found = {}
        for top, _, files in os.walk(out):
            for f in files:
                full = os.path.join(top, f)
                if os.path.islink(full):
                    continue
                found[os.path.relpath(full, out)] = open(full, 'rb').read()
        return found


def other_names(info):
    """Readings of the name that unzip and 7-Zip would show instead of
    Python's: the Info-ZIP Unicode path field when it matches the name, and
    an unflagged name that is valid UTF-8 (as macOS and some Windows tools
    write them)."""
    names = {}
    if info.flag_bits & 0x800:
        return names
    raw = info.filename.encode('cp437', 'replace')
    try:
        text = raw.decode('utf-8')
        if text != info.filename:
            names['utf8_name'] = text
    except UnicodeDecodeError:
        pass
    extra = info.extra
    at = 0
    while at + 4 <= len(extra):
        kind = int.from_bytes(extra[at:at + 2], 'little')
        size = int.from_bytes(extra[at + 2:at + 4], 'little')
        body = extra[at + 4:at + 4 + size]
        if kind == 0x7075 and len(body) > 5 and body[0] == 1 and \
                int.from_bytes(body[1:5], 'little') == zlib.crc32(raw):
            try:
                names['unicode_path'] = body[5:].decode('utf-8')
            except UnicodeDecodeError:
                pass
        at += 4 + size
    return names


def entry_of(zf, info, fallback):
    mode = info.external_attr >> 16
    e = {
        'name': info.filename,
        'size': info.file_size,
        'compressed_size': info.compress_size,
        'crc32': '%08x' % info.CRC,
        'method': info.compress_type,
        'encrypted': bool(info.flag_bits & 1),
        'host': info.create_system,
        'directory': info.filename.endswith('/'),
        'symlink': info.create_system in (3, 19) and (mode & 0o170000) == 0o120000,
    }
    e.update(other_names(info))
    if e['directory']:
        e['verdict'] = 'good'
        return e
    try:
        data = zf.read(info)
        e['verdict'] = 'good'
        e['reference'] = 'python'
    except NotImplementedError:
        data = None
        e['verdict'] = 'unsupported'
    except RuntimeError:  # a password is needed
        data = None
        e['verdict'] = 'unsupported'
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError, ValueError) as err:
        data = None
        e['verdict'] = 'bad'
        e['python_error'] = str(err)[:120]
    except Exception as err:  # lzma and bz2 raise their own kinds
        data = None
        e['verdict'] = 'bad'
        e['python_error'] = '%s: %s' % (type(err).__name__, str(err)[:120])
    if data is None and e['verdict'] == 'unsupported' and not e['encrypted']:
        other = fallback().get(info.filename)
        if other is not None and len(other) == info.file_size and \
                '%08x' % zlib.crc32(other) == e['crc32']:
            data = other
            e['verdict'] = 'good'
            e['reference'] = '7z'
    if data is not None:
        e['fnv1a64'] = fnv1a64(data)
        if e['symlink']:
            e['link_target'] = data.decode('utf-8', 'replace')
    return e


def describe(path):
    a = {'unzip': unzip_verdict(path), '7z': sevenzip_verdict(path)}
    try:
        zf = zipfile.ZipFile(path)
    except Exception as err:
        a['python'] = 'unopened'
        a['python_error'] = str(err)[:120]
        return a
    cache = {}

    def fallback():
        if 'files' not in cache:
            cache['files'] = sevenzip_bytes(path)
        return cache['files']

    with zf:
        a['entries'] = [entry_of(zf, info, fallback) for info in zf.infolist()]
        a['comment'] = zf.comment.decode('cp437')
    verdicts = {e['verdict'] for e in a['entries']}
    a['python'] = 'bad' if 'bad' in verdicts else 'unsupported' if 'unsupported' in verdicts \
        else 'good'
    a['verdict'] = consensus([a['python'], a['unzip'], a['7z']])
    return a


def main():
    rows = []
    with open(os.path.join(CORPUS, 'SOURCES.tsv'), encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            rows.append(line.rstrip('\n').split('\t'))
    result = []
    for file, repo, path, commit, licence in rows:
        a = {'file': file}
        a.update(describe(os.path.join(CORPUS, file)))
        result.append(a)
    text = json.dumps(result, indent=1, ensure_ascii=False, sort_keys=True) + '\n'
    target = os.path.join(CORPUS, 'expected.json')
    if '--check' in sys.argv:
        same = open(target, encoding='utf-8').read() == text
        print('expected.json is up to date' if same else 'expected.json differs')
        return 0 if same else 1
    with open(target, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
