import { parseLogEntries } from './detection-log';

describe('parseLogEntries', () => {
  it.each<[string, string, string[]]>([
    ['an empty log', '', []],
    ['only the header', '# Quelt detection log\n# Cleared at 2025-03-04 10:00:00\n', []],
    [
      'header, blank lines and detections',
      '# header\n\n2025-03-04 10:00:01 Nail biting detected\n   \n2025-03-04 10:05:00 Nail biting detected\n',
      ['2025-03-04 10:00:01 Nail biting detected', '2025-03-04 10:05:00 Nail biting detected'],
    ],
    ['surrounding blanks trimmed', '  2025-03-04 10:00:01 hit  \n', ['2025-03-04 10:00:01 hit']],
    ['an indented "#" line is kept', '  # not a header\n', ['# not a header']],
    ['carriage returns of Windows line ends dropped', 'a\r\nb\r\n', ['a', 'b']],
    ['a last line without a line feed', 'a\nb', ['a', 'b']],
  ])('%s', (_case, text, entries) => {
    expect(parseLogEntries(text)).toEqual(entries);
  });
});
