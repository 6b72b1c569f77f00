import { clockTime, longDate, longDateTime, notePreview, shortDate } from './format';

describe('journal formats', () => {
  it('writes dates and times in en-US', () => {
    const date = new Date(2024, 2, 7, 14, 30);
    expect(shortDate(date)).toBe('Mar 7, 2024');
    expect(clockTime(date)).toBe('2:30 PM');
    expect(clockTime(new Date(2024, 2, 7, 0, 5))).toBe('12:05 AM');
    expect(longDate(date)).toBe('Thursday, March 7, 2024');
    expect(longDateTime(date)).toBe('Thursday, March 7, 2024 at 2:30 PM');
  });

  it('shows a note of 80 characters whole and cuts one of 81', () => {
    const eighty = 'x'.repeat(80);
    expect(notePreview(eighty)).toBe(eighty);
    expect(notePreview(eighty + 'y')).toBe(`${eighty}...`);
  });
});
