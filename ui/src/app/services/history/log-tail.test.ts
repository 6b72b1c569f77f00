import { TestBed } from '@angular/core/testing';
import { answerLogTail } from '../../../testing/fakes';
import { QUELT_BRIDGE, RawBridge } from '../bridge';
import { LatestEntry, LogParser, parseLogEntries, parseLogText } from './log-parser';
import { LogTailService, LogUpdate, utf8Length } from './log-tail';

/** A back end holding the log as text, answering both read commands and recording them. */
class FakeLog implements RawBridge {
  text = '# Quelt Detection Log\n';
  calls: string[] = [];
  failures = new Map<string, string>();

  async invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push(name === 'read_log_since' && args?.['identity'] === '' ? 'adopt' : name);
    const failure = this.failures.get(name);
    if (failure !== undefined) throw failure;
    if (name === 'read_log_file') return this.text;
    if (name === 'read_log_since') return answerLogTail(this.text, args);
    throw `Command ${name} not found`;
  }

  take(): string[] {
    return this.calls.splice(0);
  }
}

function setup() {
  const backend = new FakeLog();
  TestBed.configureTestingModule({ providers: [{ provide: QUELT_BRIDGE, useValue: backend }] });
  const tail = TestBed.inject(LogTailService);
  const updates: LogUpdate[] = [];
  tail.connect({ apply: (update) => updates.push(update) });
  return { backend, tail, updates };
}

describe('LogTailService', () => {
  it('reads whole once, then only appended whole lines, and tells nobody when nothing is new', async () => {
    const { backend, tail, updates } = setup();
    backend.text += '2024-03-07 14:30:00 a\n2024-03-07 14:3';
    await tail.poll();
    expect(backend.take()).toEqual(['read_log_file', 'adopt']);
    // The partial line is handed over as read, like any whole read.
    expect(updates.splice(0)).toEqual([{ kind: 'whole', text: backend.text }]);

    await tail.poll();
    expect(backend.take()).toEqual(['read_log_since']);
    expect(updates).toEqual([]);

    backend.text += '1:00 b\n2024-03-07 14:32:00 c\n2024-03-07 14:33';
    await tail.poll();
    // Continues at the partial line's start: its completed form, then the next whole line.
    expect(updates.splice(0)).toEqual([
      { kind: 'appended', text: '2024-03-07 14:31:00 b\n2024-03-07 14:32:00 c\n' },
    ]);
    await tail.poll();
    expect(updates).toEqual([]);
    expect(backend.take()).toEqual(['read_log_since', 'read_log_since']);
  });

  it.each([
    ['cleared', (text: string) => '# Quelt Detection Log\n# Cleared: 2024-03-08 09:00:00\n'],
    [
      'replaced by a longer log',
      (text: string) => text.replace('14:30:00', '09:00:00') + '2024-03-07 15:00:00 c\n',
    ],
    ['shortened', (text: string) => text.slice(0, 10)],
  ])('reads a %s log whole again', async (_name, change) => {
    const { backend, tail, updates } = setup();
    backend.text += '2024-03-07 14:30:00 a\n2024-03-07 14:31:00 b\n';
    await tail.poll();
    backend.take();
    updates.length = 0;

    backend.text = change(backend.text);
    await tail.poll();
    expect(backend.take()).toEqual(['read_log_since', 'read_log_file', 'adopt']);
    expect(updates).toEqual([{ kind: 'whole', text: backend.text }]);
    await tail.poll();
    expect(backend.take()).toEqual(['read_log_since']);
  });

  it('takes lines appended between the whole read and the call that follows it', async () => {
    const { backend, tail, updates } = setup();
    backend.text += '2024-03-07 14:3';
    const invoke = backend.invoke.bind(backend);
    vi.spyOn(backend, 'invoke').mockImplementation(async (name, args) => {
      const answer = await invoke(name, args);
      if (name === 'read_log_file') backend.text += '0:00 a\n2024-03-07 14:31:00 b\n2024-03';
      return answer;
    });
    await tail.poll();
    expect(updates).toEqual([
      {
        kind: 'whole',
        text: '# Quelt Detection Log\n2024-03-07 14:30:00 a\n2024-03-07 14:31:00 b\n',
      },
    ]);
  });

  it('passes a failure on, then goes on where it was', async () => {
    const { backend, tail, updates } = setup();
    await tail.poll();
    backend.failures.set('read_log_since', 'Failed to read log file: busy');
    backend.text += '2024-03-07 14:30:00 a\n';
    await expect(tail.poll()).rejects.toBe('Failed to read log file: busy');
    backend.failures.clear();
    backend.take();
    updates.length = 0;
    await tail.poll();
    expect(backend.take()).toEqual(['read_log_since']);
    expect(updates).toEqual([{ kind: 'appended', text: '2024-03-07 14:30:00 a\n' }]);
  });

  it('retries a failed whole read until it succeeds', async () => {
    const { backend, tail, updates } = setup();
    backend.failures.set('read_log_file', 'Failed to read log file: invalid');
    await expect(tail.poll()).rejects.toBe('Failed to read log file: invalid');
    await expect(tail.poll()).rejects.toBe('Failed to read log file: invalid');
    backend.failures.clear();
    await tail.poll();
    expect(updates).toEqual([{ kind: 'whole', text: backend.text }]);
    expect(backend.take().filter((call) => call === 'read_log_file')).toHaveLength(3);
  });

  it('shares an outstanding poll, and gives a sink connected later the whole log', async () => {
    const { backend, tail, updates } = setup();
    backend.text += '2024-03-07 14:30:00 a\n';
    await Promise.all([tail.poll(), tail.poll(), tail.poll()]);
    expect(backend.take()).toEqual(['read_log_file', 'adopt']);

    const late: LogUpdate[] = [];
    const first = tail.poll();
    tail.connect({ apply: (update) => late.push(update) });
    await Promise.all([first, tail.poll()]);
    expect(late).toEqual([{ kind: 'whole', text: backend.text }]);
    expect(updates.at(-1)).toEqual({ kind: 'whole', text: backend.text });
  });

  it('lets a sink connected during the first whole read take its text', async () => {
    const { backend, tail, updates } = setup();
    backend.text += '2024-03-07 14:30:00 a\n';
    const late: LogUpdate[] = [];
    const first = tail.poll();
    await Promise.resolve(); // the whole read is under way
    await Promise.resolve();
    tail.connect({ apply: (update) => late.push(update) });
    await Promise.all([first, tail.poll()]);
    expect(backend.take()).toEqual(['read_log_file', 'adopt']);
    expect(late).toEqual([{ kind: 'whole', text: backend.text }]);
    expect(updates).toEqual(late);
  });
});

describe('utf8Length', () => {
  it.each(['', 'abc\n', 'café\n', '日本語', '😀 x', 'a\u0000b'])(
    'matches the encoder for %j',
    (text) => {
      expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
      expect(utf8Length(text, 2)).toBe(new TextEncoder().encode(text.slice(0, 2)).length);
    },
  );
});

describe('appending in pieces', () => {
  const log =
    '# Quelt Detection Log\n2024-03-07 14:30:00 a\r\n\n  # note\n2024-03-07 09:00:00 early\n' +
    'bad line\n 2024-03-07 14:31:00 indented\n2024-03-07 14:32:00 b\n2024-03-07 14:33:00 c';
  // Cut points: the first piece is whole, every later one continues after the last line feed.
  const cuts = [[30], [40, 80], [22, 23, 24, 60, 100, 140], [log.length - 3]];

  it.each(cuts)('gives the full parse for cuts at %j', (...points: number[]) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parser = new LogParser();
    const latest = new LatestEntry();
    let given = 0;
    const pieces = [...points, log.length].map((point, i) => {
      // A piece starts at the end of the last whole line of what was given before.
      const start = i === 0 ? 0 : log.lastIndexOf('\n', given - 1) + 1;
      given = point;
      return log.slice(start, point);
    });
    parser.whole(pieces[0]);
    latest.whole(pieces[0]);
    for (const piece of pieces.slice(1)) {
      parser.append(piece);
      latest.append(piece);
    }
    const full = parseLogText(log);
    expect(parser.result.entries).toEqual(full.entries);
    expect(parser.result.signature).toBe(full.signature);
    const listener = parseLogEntries(log);
    expect([latest.count, latest.latest]).toEqual([listener.length, listener.at(-1)]);
    vi.restoreAllMocks();
  });
});
