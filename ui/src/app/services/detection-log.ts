/**
 * Detection entries from the detection log's text: blank lines and header lines are dropped, the
 * rest trimmed, file order kept (the last entry is the newest). A header is a line that begins
 * with "#" before trimming, so an indented "#" line is a detection like any other.
 */
export function parseLogEntries(text: string): string[] {
  return text
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))
    .map((line) => line.trim());
}
