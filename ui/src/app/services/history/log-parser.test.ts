import type { MockInstance } from 'vitest';
import {
  LogParser,
  parseLogEntries,
  parseLogLine,
  parseLogText,
  parseTimestampMs,
} from './log-parser';

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s).getTime();

describe('parseTimestampMs', () => {
  it.each([
    ['2024-03-07 14:30:05 Nail biting detected', local(2024, 3, 7, 14, 30, 5)],
    ['2024-03-07T14:30:05', local(2024, 3, 7, 14, 30, 5)],
    ['2024-02-29 00:00:00', local(2024, 2, 29)],
    ['2024-12-31 23:59:59\r', local(2024, 12, 31, 23, 59, 59)],
  ])('reads %j as local time', (line, expected) => {
    expect(parseTimestampMs(line)).toBe(expected);
  });

  it('keeps years below 100 as written', () => {
    const date = new Date(parseTimestampMs('0042-01-02 03:04:05'));
    expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([
      42, 0, 2, 3,
    ]);
  });

  it.each([
    ' 2024-03-07 14:30:05', // indented: the 19 characters end one short
    '2024-03-07 14:30:0',
    '2024-3-07 14:30:05 x',
    '2024/03/07 14:30:05',
    '2024-03-07_14:30:05',
    '2023-02-29 10:00:00',
    '2024-04-31 10:00:00',
    '2024-13-01 10:00:00',
    '2024-00-10 10:00:00',
    '2024-03-07 24:00:00',
    '2024-03-07 12:60:00',
    '2024-03-07 12:00:60',
    '2024-03-07 1a:00:00',
    'Nail biting detected at 14:30',
    '',
  ])('rejects %j', (line) => {
    expect(parseTimestampMs(line)).toBeNaN();
  });
});

describe('parseLogLine', () => {
  it('keeps the whole line as the raw text', () => {
    const entry = parseLogLine('2024-03-07 14:30:05 detected (0.91)\r');
    expect(entry.rawLine).toBe('2024-03-07 14:30:05 detected (0.91)\r');
    expect(entry.timestamp.getTime()).toBe(local(2024, 3, 7, 14, 30, 5));
  });

  it('fails with the first 19 characters', () => {
    expect(() => parseLogLine('yesterday evening, twice')).toThrow(
      'Invalid timestamp: yesterday evening, ',
    );
  });
});

describe('parseLogText', () => {
  let warn: MockInstance<typeof console.warn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => warn.mockRestore());

  it('skips headers, blanks and indented "#", drops bad lines with a numbered warning, sorts', () => {
    const text = [
      '# Quelt Detection Log',
      '# Created: 2024-03-01 09:00:00',
      '',
      '2024-03-07 14:30:05 second',
      '   ',
      '  # indented comment',
      'garbage between good lines',
      '2024-03-07T09:00:00 first',
      ' 2024-03-07 16:00:00 indented date',
      '2024-03-08 08:00:00 third\r',
      '',
    ].join('\n');
    const { entries, signature } = parseLogText(text);
    expect(entries.map((entry) => entry.rawLine)).toEqual([
      '2024-03-07T09:00:00 first',
      '2024-03-07 14:30:05 second',
      '2024-03-08 08:00:00 third\r',
    ]);
    expect(signature).toBe('3:2024-03-08 08:00:00 third\r');
    // Lines are numbered over the kept (non-blank, non-"#") lines.
    expect(warn.mock.calls.map((call) => call[0])).toEqual([
      'Failed to parse line 2: garbage between good lines',
      'Failed to parse line 4:  2024-03-07 16:00:00 indented date',
    ]);
    expect(String(warn.mock.calls[1][1])).toContain('Invalid timestamp:  2024-03-07 16:00:0');
  });

  it('parses CRLF like LF apart from the raw text', () => {
    const lf = parseLogText('2024-03-07 14:30:05 a\n2024-03-07 10:00:00 b\n');
    const crlf = parseLogText('2024-03-07 14:30:05 a\r\n2024-03-07 10:00:00 b\r\n');
    expect(crlf.entries.map((entry) => entry.timestamp)).toEqual(
      lf.entries.map((entry) => entry.timestamp),
    );
    expect(crlf.entries.map((entry) => entry.rawLine)).toEqual([
      '2024-03-07 10:00:00 b\r',
      '2024-03-07 14:30:05 a\r',
    ]);
  });

  it.each([
    ['an empty file', ''],
    ['headers only', '# Quelt Detection Log\n# Cleared: 2024-03-07 10:00:00\n'],
  ])('gives "0:" for %s', (_name, text) => {
    const { entries, signature } = parseLogText(text);
    expect({ entries, signature }).toEqual({ entries: [], signature: '0:' });
  });

  it('keeps equal times in file order', () => {
    const { entries } = parseLogText(
      '2024-03-07 10:00:00 b\n2024-03-07 09:00:00 a\n2024-03-07 10:00:00 c\n',
    );
    expect(entries.map((entry) => entry.rawLine.slice(20))).toEqual(['a', 'b', 'c']);
  });
});

describe('LogParser reuse', () => {
  const line = (minute: number, text = 'detected') =>
    `2024-03-07 10:${String(minute).padStart(2, '0')}:00 ${text}`;
  const fresh = (text: string) => parseLogText(text);

  // Each step's result must equal a full parse of the same text.
  it.each([
    [
      'appended lines',
      ['# h\n' + line(1) + '\n', '# h\n' + line(1) + '\n' + line(2) + '\n' + line(3) + '\n'],
    ],
    [
      'a partial last line completed later',
      [line(1) + '\n' + line(2).slice(0, 12), line(1) + '\n' + line(2) + '\n'],
    ],
    [
      'a partial line that becomes valid',
      [line(1) + '\n2024-03-07 1', line(1) + '\n2024-03-07 10:05:00 x'],
    ],
    [
      'an appended line older than the rest',
      [line(5) + '\n' + line(6) + '\n', line(5) + '\n' + line(6) + '\n' + line(1) + '\n'],
    ],
    ['a rewritten file', [line(1) + '\n' + line(2) + '\n', '# Cleared\n']],
    ['a file that shrank', [line(1) + '\n' + line(2) + '\n', line(1) + '\n']],
    ['unchanged text', [line(1) + '\n', line(1) + '\n']],
  ])('%s gives the full parse', (_name, texts) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parser = new LogParser();
    for (const text of texts) {
      const result = parser.parse(text);
      expect(result.signature).toBe(fresh(text).signature);
      expect(result.entries).toEqual(fresh(text).entries);
    }
    warn.mockRestore();
  });

  it('returns the same result for the same text without parsing again', () => {
    const parser = new LogParser();
    const first = parser.parse(line(1) + '\n');
    expect(parser.parse(line(1) + '\n')).toBe(first);
  });

  it('warns about a bad complete line once, numbering it among all kept lines', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parser = new LogParser();
    parser.parse(line(1) + '\nbad\n');
    parser.parse(line(1) + '\nbad\n' + line(2) + '\nworse\n');
    expect(warn.mock.calls.map((call) => call[0])).toEqual([
      'Failed to parse line 2: bad',
      'Failed to parse line 4: worse',
    ]);
    warn.mockRestore();
  });
});

// The same text as the detector's listener reads it (trimmed lines in file order, headers only in
// the first column) and as the history reads it (dated lines in time order).
describe('parseLogEntries and parseLogText on the same text', () => {
  it.each<[string, string, string[], string[]]>([
    ['an empty log', '', [], []],
    ['only the header', '# Quelt detection log\n# Cleared at 2025-03-04 10:00:00\n', [], []],
    [
      'header, blank lines and detections',
      '# header\n\n2025-03-04 10:00:01 Nail biting detected\n   \n2025-03-04 10:05:00 Nail biting detected\n',
      ['2025-03-04 10:00:01 Nail biting detected', '2025-03-04 10:05:00 Nail biting detected'],
      ['2025-03-04 10:00:01 Nail biting detected', '2025-03-04 10:05:00 Nail biting detected'],
    ],
    [
      'surrounding blanks trimmed',
      '  2025-03-04 10:00:01 hit  \n',
      ['2025-03-04 10:00:01 hit'],
      [],
    ],
    ['an indented "#" line is kept', '  # not a header\n', ['# not a header'], []],
    ['carriage returns of Windows line ends dropped', 'a\r\nb\r\n', ['a', 'b'], []],
    ['a last line without a line feed', 'a\nb', ['a', 'b'], []],
    [
      'a line older than the one before it stays last',
      '2025-03-04 10:05:00 b\n2025-03-04 10:00:01 a\n',
      ['2025-03-04 10:05:00 b', '2025-03-04 10:00:01 a'],
      ['2025-03-04 10:00:01 a', '2025-03-04 10:05:00 b'],
    ],
  ])('%s', (_case, text, lastLineEntries, historyLines) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(parseLogEntries(text)).toEqual(lastLineEntries);
    expect(parseLogText(text).entries.map((entry) => entry.rawLine)).toEqual(historyLines);
    warn.mockRestore();
  });
});
