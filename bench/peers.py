#!/usr/bin/env python3
"""Pellarc side by side with zip, unzip and bsdtar, in one run.

    bench/peers.py [--pellarc build/bin/pellarc] [--runs 3] [--dir /tmp]
                   [--only create-big,test-tiny,...] [--threads N]
                   [--corpus FOLDER]

Makes two corpora in a temporary folder (PELLARC_BENCH_DIR or --dir to
choose another, for example one on the disk to be measured; --corpus to
keep them for the next run), then times
every tool on the same files and the same archives and prints one table:

  big    2,052 files, about 198 MB: generated text, ELF binaries taken from
         this machine's /usr/lib, 64 MiB of generated text in one file and
         32 MiB of random bytes in one file;
  tiny   65,000 files of 10 to 100 bytes in 65 folders;
  names  an archive of 65,535 entries for the memory of listing.

The row add-1g (only when --only names it: it takes minutes) adds one
generated file of 1 GiB to a new archive, Pellarc on 2 threads (or
--threads), and gives its time and peak memory beside zip's and bsdtar's;
the file is made in the work folder and deleted afterwards.

The archives that test, extract and list read are made by zip, so every tool
reads the same bytes. Times are wall-clock medians of --runs runs, process
start included; the tools of a row take turns run by run, so that a slow
spell of the machine falls on all of them alike. Memory is the peak
resident size of the process. Extraction
goes into a fresh folder each run and nothing is deleted until the end:
freshly freed inodes make file creation on ext4 slower for a while, which
would penalise whichever tool runs right after a deletion. For the same
reason each run starts with nothing left waiting to be written.

The "zlib floor" of create big is every file deflated at level 6 by zlib
in this process, one raw stream per file, with nothing written: what one
core can't go below. The ratio column is Pellarc's figure over the best
peer's.
"""

import argparse
import collections
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# --- corpora ------------------------------------------------------------------

def make_words(rnd):
    letters = 'abcdefghijklmnopqrstuvwxyz'
    return [''.join(rnd.choice(letters) for _ in range(rnd.randint(2, 9)))
            for _ in range(5000)]


def text(rnd, words, n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rnd.choices(words, k=rnd.randint(4, 14))) + '\n'
        out.append(line)
        size += len(line)
    return ''.join(out)[:n].encode()


def elf_files(limit_files, limit_bytes):
    """Shared objects and programs of this machine, in a fixed order."""
    found, total = [], 0
    for top in ('/usr/lib/x86_64-linux-gnu', '/usr/lib', '/usr/bin', '/usr/sbin', '/usr/libexec'):
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                try:
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    size = os.path.getsize(path)
                    if size < 2048 or size > 160 << 10:
                        continue
                    with open(path, 'rb') as f:
                        if f.read(4) != b'\x7fELF':
                            continue
                except OSError:
                    continue
                if path in found:
                    continue
                found.append(path)
                total += size
                if len(found) >= limit_files or total >= limit_bytes:
                    return found
    return found


def make_big(root):
    rnd = random.Random(42)
    words = make_words(rnd)
    corpus = os.path.join(root, 'corpus')
    os.makedirs(os.path.join(corpus, 'text'))
    os.makedirs(os.path.join(corpus, 'bin'))
    # 1,000 text files of 2 to 100 KB, from one 4 MiB pool of prose so that
    # making them is quick; every file starts somewhere else in it.
    pool = text(rnd, words, 4 << 20)
    for i in range(1000):
        size = rnd.randint(2000, 100000)
        start = rnd.randrange(0, len(pool) - size)
        d = os.path.join(corpus, 'text', 'part%02d' % (i // 100))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, 'doc%04d.txt' % i), 'wb') as f:
            f.write(pool[start:start + size])
    elves = elf_files(1050, 48 << 20)
    for i, path in enumerate(elves):
        d = os.path.join(corpus, 'bin', 'set%02d' % (i // 100))
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(path, os.path.join(d, '%04d-%s' % (i, os.path.basename(path))))
    with open(os.path.join(corpus, 'large.log'), 'wb') as f:
        for _ in range(16):
            f.write(text(rnd, words, 4 << 20))
    with open(os.path.join(corpus, 'random.dat'), 'wb') as f:
        for _ in range(32):
            f.write(rnd.randbytes(1 << 20))
    return corpus


def make_tiny(root):
    rnd = random.Random(7)
    corpus = os.path.join(root, 'corpus')
    for i in range(65000):
        d = os.path.join(corpus, 'd%02d' % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(d)
        n = rnd.randint(10, 100)
        line = ('file %d ' % i).encode()
        with open(os.path.join(d, 'f%05d.txt' % i), 'wb') as f:
            f.write((line * (n // len(line) + 1))[:n])
    return corpus


def make_names(path):
    """65,535 entries, names in 66 folders, a different time for each."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        for i in range(65535):
            info = zipfile.ZipInfo('folder%02d/entry%05d.txt' % (i // 1000, i),
                                   (2020, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0))
            z.writestr(info, b'x')


def make_one_gig(path):
    """1 GiB of generated text with a stretch of random bytes in every 64 MiB."""
    rnd = random.Random(18)
    words = make_words(rnd)
    piece = text(rnd, words, 4 << 20)
    with open(path, 'wb') as f:
        for i in range(256):
            f.write(os.urandom(4 << 20) if i % 16 == 15 else piece)


def tree_stats(root):
    files, size = 0, 0
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


# --- running ------------------------------------------------------------------

Measure = collections.namedtuple('Measure', 'wall peak cpu')


def run(cmd, cwd=None, stdout=subprocess.DEVNULL):
    """Wall seconds, peak resident KiB and CPU seconds (user and system) of
    one command, as a Measure; fails loudly.

    The peak comes from /usr/bin/time: a child forked from this process
    would count this process's own pages as its peak."""
    with tempfile.NamedTemporaryFile('r') as peak:
        start = time.perf_counter()
        proc = subprocess.run(['/usr/bin/time', '-q', '-f', '%M %U %S', '-o', peak.name] + cmd,
                              cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            err = proc.stderr.decode(errors='replace')
            raise RuntimeError('%s failed (%d): %s' % (' '.join(cmd), proc.returncode, err[-500:]))
        fields = peak.read().split()
    if len(fields) < 3:
        return Measure(seconds, 0, 0.0)
    return Measure(seconds, int(fields[-3]), float(fields[-2]) + float(fields[-1]))


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.counter = 0
        self.rows = []

    def fresh(self, label):
        self.counter += 1
        return os.path.join(self.work, 'out', '%s-%d' % (label, self.counter))

    def side_by_side(self, tools, cwd=None):
        """tools: (name, make_cmd) pairs, Pellarc first; make_cmd(i) gives
        the command of run i (fresh outputs each run). The tools take turns,
        run i of each before run i + 1 of any, so that a slow spell of the
        machine (a shared host's speed changes within minutes) falls on all
        of them alike. Gives (name, Measure) pairs, medians of the runs."""
        runs = {name: [] for name, _ in tools}
        for i in range(self.args.runs):
            for name, make_cmd in tools:
                # What earlier runs wrote goes to disk first: an extraction
                # leaves hundreds of megabytes waiting to be written, which
                # would otherwise go out during the next run and slow down
                # whichever tool syncs its output, as Pellarc does.
                os.sync()
                runs[name].append(run(make_cmd(i), cwd=cwd))
        return [(name, Measure(statistics.median(r.wall for r in rs), max(r.peak for r in rs),
                               statistics.median(r.cpu for r in rs)))
                for name, rs in runs.items()]

    def row(self, name, measures, unit='s', note=''):
        """measures: list of (tool, Measure); Pellarc first. A time row
        compares wall-clock times, a memory row (unit 'KiB') peaks; the CPU
        ratio of a time row tells more than its wall-clock one on a machine
        that others share."""
        def value(m):
            return m.wall if unit == 's' else m.peak
        results = [(t, value(m)) for t, m in measures]
        mine = results[0][1]
        best_index = min(range(1, len(results)), key=lambda i: results[i][1])
        best_tool, best = results[best_index]
        ratio = mine / best if best else float('inf')
        cpu = ''
        if unit == 's' and measures[best_index][1].cpu > 0:
            cpu = '%.2f' % (measures[0][1].cpu / measures[best_index][1].cpu)
        self.rows.append((name, mine, best_tool, best, ratio, cpu, unit, note, results))
        log('  %s: %s' % (name, ', '.join('%s %s (cpu %.2f s)' % (t, fmt(value(m), unit), m.cpu)
                                           for t, m in measures)))


def fmt(value, unit):
    if unit == 's':
        return '%.3f s' % value
    return '%.0f MB' % (value / 1024.0) if value >= 10240 else '%.1f MB' % (value / 1024.0)


def zlib_floor(root):
    start = time.perf_counter()
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            with open(os.path.join(dirpath, name), 'rb') as f:
                while True:
                    chunk = f.read(1 << 16)
                    if not chunk:
                        break
                    c.compress(chunk)
            c.flush()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--pellarc', default=os.path.join(HERE, '..', 'build', 'bin', 'pellarc'))
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--dir', default=os.environ.get('PELLARC_BENCH_DIR', '/tmp'))
    parser.add_argument('--only', default='',
                        help='comma-separated rows: create-big,test-big,extract-big,'
                             'create-tiny,list-tiny,test-tiny,extract-tiny,list-memory '
                             '(and add-1g, only when named)')
    parser.add_argument('--threads', type=int, default=0,
                        help='--threads N for pellarc (0: its default)')
    parser.add_argument('--corpus', default='',
                        help='a folder to keep the corpora and archives in and take them '
                             'from on later runs (made when missing; outputs are removed)')
    args = parser.parse_args()
    pellarc = os.path.abspath(args.pellarc)
    if not os.access(pellarc, os.X_OK):
        sys.exit('peers.py: no pellarc at %s (build it first)' % pellarc)
    for tool in ('zip', 'unzip', 'bsdtar'):
        if not shutil.which(tool):
            sys.exit('peers.py: %s is needed' % tool)
    want = set(filter(None, args.only.split(',')))

    def wanted(name):
        return not want or name in want

    def named(name):
        return name in want

    threads = ['--threads', str(args.threads)] if args.threads else []
    if args.corpus:
        work = os.path.abspath(args.corpus)
        os.makedirs(work, exist_ok=True)
    else:
        work = tempfile.mkdtemp(prefix='pellarc-peers-', dir=args.dir)
    bench = Bench(args, work)
    out = os.path.join(work, 'out')
    try:
        big_root = os.path.join(work, 'big')
        tiny_root = os.path.join(work, 'tiny')
        big = os.path.join(big_root, 'corpus')
        tiny = os.path.join(tiny_root, 'corpus')
        big_zip = os.path.join(work, 'big.zip')
        tiny_zip = os.path.join(work, 'tiny.zip')
        names_zip = os.path.join(work, 'names.zip')
        ready = os.path.join(work, 'ready')
        if not os.path.exists(ready):
            log('peers.py: making the corpora in %s ...' % work)
            for path in (big_root, tiny_root, big_zip, tiny_zip, names_zip, out):
                shutil.rmtree(path, ignore_errors=True)
                if os.path.isfile(path):
                    os.remove(path)
            make_big(big_root)
            make_tiny(tiny_root)
            run(['zip', '-qr', big_zip, 'corpus'], cwd=big_root)
            run(['zip', '-qr', tiny_zip, 'corpus'], cwd=tiny_root)
            make_names(names_zip)
            open(ready, 'w').close()
        bf, bs = tree_stats(big)
        tf, ts = tree_stats(tiny)
        log('  big: %d files, %.0f MB; tiny: %d files, %d bytes' % (bf, bs / 1e6, tf, ts))
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        # Warm the page cache: every run reads warm files.
        for root in (big, tiny):
            run(['tar', '-cf', '/dev/null', '.'], cwd=root)

        def create(label, root):
            sizes = {}

            def one(tool, cmd_for):
                def make(i):
                    path = bench.fresh('%s-%s' % (label, tool)) + '.zip'
                    sizes[tool] = path
                    return cmd_for(path)
                return make
            measures = bench.side_by_side([
                ('pellarc', one('pellarc', lambda p: [pellarc, '-q', 'add', p, 'corpus'] + threads)),
                ('zip', one('zip', lambda p: ['zip', '-qr', p, 'corpus'])),
                ('bsdtar', one('bsdtar', lambda p: ['bsdtar', '--format', 'zip', '-cf', p, 'corpus'])),
            ], cwd=root)
            size_note = 'sizes: ' + ', '.join('%s %.1f MB' % (t, os.path.getsize(p) / 1e6) for t, p in sizes.items())
            return measures, size_note

        if wanted('create-big'):
            results, note = create('create-big', big_root)
            floor = zlib_floor(big)
            note = 'zlib floor %.2fx; %s' % (results[0][1].wall / floor, note)
            bench.row('create, big', results, note=note)
        if wanted('test-big'):
            bench.row('test, big', bench.side_by_side([
                ('pellarc', lambda i: [pellarc, '-q', 'test', big_zip] + threads),
                ('bsdtar', lambda i: ['sh', '-c', 'bsdtar -xOf "$0" >/dev/null', big_zip]),
                ('unzip', lambda i: ['unzip', '-tq', big_zip]),
            ]))

        def extract(label, archive):
            def into(tool, cmd_for):
                def make(i):
                    d = bench.fresh('%s-%s' % (label, tool))
                    os.makedirs(d)
                    return cmd_for(d)
                return make
            return bench.side_by_side([
                ('pellarc', into('pellarc', lambda d: [pellarc, '-q', 'extract', archive, '-d', d] + threads)),
                ('bsdtar', into('bsdtar', lambda d: ['bsdtar', '-xf', archive, '-C', d])),
                ('unzip', into('unzip', lambda d: ['unzip', '-qo', archive, '-d', d])),
            ])

        if wanted('extract-big'):
            bench.row('extract, big', extract('extract-big', big_zip))
        if wanted('create-tiny'):
            results, note = create('create-tiny', tiny_root)
            bench.row('create, tiny', results, note=note)
        if wanted('list-tiny'):
            bench.row('list, tiny', bench.side_by_side([
                ('pellarc', lambda i: [pellarc, 'list', tiny_zip]),
                ('unzip', lambda i: ['unzip', '-l', tiny_zip]),
                ('bsdtar', lambda i: ['bsdtar', '-tf', tiny_zip]),
            ]))
        if wanted('test-tiny'):
            bench.row('test, tiny', bench.side_by_side([
                ('pellarc', lambda i: [pellarc, '-q', 'test', tiny_zip] + threads),
                ('unzip', lambda i: ['unzip', '-tq', tiny_zip]),
                ('bsdtar', lambda i: ['sh', '-c', 'bsdtar -xOf "$0" >/dev/null', tiny_zip]),
            ]))
        if wanted('extract-tiny'):
            bench.row('extract, tiny', extract('extract-tiny', tiny_zip))
        if wanted('list-memory'):
            bench.row('peak memory, list of 65,535 entries', bench.side_by_side([
                ('pellarc', lambda i: [pellarc, 'list', names_zip]),
                ('unzip', lambda i: ['unzip', '-l', names_zip]),
                ('bsdtar', lambda i: ['bsdtar', '-tf', names_zip]),
            ]), unit='KiB')
        if named('add-1g'):
            one_gig = os.path.join(out, 'one-gig')
            make_one_gig(one_gig)
            folder, name = os.path.split(one_gig)
            mine = threads or ['--threads', '2']

            def into(tool, cmd_for):
                def make(i):
                    return cmd_for(bench.fresh('add-1g-%s' % tool) + '.zip')
                return make
            measures = bench.side_by_side([
                ('pellarc', into('pellarc', lambda p: [pellarc, '-q', 'add', p, name] + mine)),
                ('zip', into('zip', lambda p: ['zip', '-q', p, name])),
                ('bsdtar', into('bsdtar', lambda p: ['bsdtar', '--format', 'zip', '-cf', p, name])),
            ], cwd=folder)
            os.remove(one_gig)
            bench.row('add a 1 GiB file (%s threads)' % mine[1], measures)
            bench.row('peak memory, add a 1 GiB file (%s threads)' % mine[1], measures, unit='KiB')
    finally:
        shutil.rmtree(out if args.corpus else work, ignore_errors=True)

    print()
    print('| operation | Pellarc | best peer | ratio | CPU ratio | all peers | note |')
    print('|---|---|---|---|---|---|---|')
    for name, mine, best_tool, best, ratio, cpu, unit, note, results in bench.rows:
        others = ', '.join('%s %s' % (t, fmt(v, unit)) for t, v in results[1:])
        print('| %s | %s | %s %s | %.2f | %s | %s | %s |' % (
            name, fmt(mine, unit), best_tool, fmt(best, unit), ratio, cpu, others, note))


if __name__ == '__main__':
    main()
