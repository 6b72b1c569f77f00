import { computeInsights, partOfDay } from './insights';
import { JournalEntry, MoodType } from './journal-entry';

const NOW = new Date(2024, 2, 31, 15, 0);

let nextId = 0;
function entry(mood: MoodType, date: Date, tags: string[] = []): JournalEntry {
  return { id: String(nextId++), date, mood, tags, createdAt: date, updatedAt: date };
}
const at = (hour: number, minute = 0, day = 30) => new Date(2024, 2, day, hour, minute);

describe('computeInsights', () => {
  it('is empty without entries in the window, with the window starting 30 days back at the same time', () => {
    const old = [entry('happy', new Date(2024, 2, 1, 14, 59, 59, 999))];
    expect(computeInsights(old, 30, NOW)).toEqual({
      totalEntries: 0,
      topEmotions: [],
      commonTags: [],
      timeOfDayAnalysis: {
        morningMood: 0,
        afternoonMood: 0,
        eveningMood: 0,
        nightMood: 0,
        mostCommonTime: 'N/A',
      },
    });
    expect(
      computeInsights([entry('happy', new Date(2024, 2, 1, 15, 0))], 30, NOW).totalEntries,
    ).toBe(1);
    // No upper bound: an entry dated after now counts.
    expect(computeInsights([entry('happy', new Date(2024, 3, 2))], 30, NOW).totalEntries).toBe(1);
  });

  it('one entry: its mood and each tag at 100 %, its part of the day, the other parts 0', () => {
    const insights = computeInsights([entry('sad', at(18), ['Lonely', 'Hurt'])], 30, NOW);
    expect(insights.totalEntries).toBe(1);
    expect(insights.topEmotions).toEqual([
      { mood: 'sad', label: 'Sad', emoji: '\u{1F622}', count: 1, percentage: 100 },
    ]);
    expect(insights.commonTags).toEqual([
      { tag: 'Lonely', count: 1, percentage: 100, averageMoodScore: 4 },
      { tag: 'Hurt', count: 1, percentage: 100, averageMoodScore: 4 },
    ]);
    expect(insights.timeOfDayAnalysis).toEqual({
      morningMood: 0,
      afternoonMood: 0,
      eveningMood: 4,
      nightMood: 0,
      mostCommonTime: 'Evening (5PM-10PM)',
    });
  });

  it.each([
    [4, 59, 'night'],
    [5, 0, 'morning'],
    [11, 59, 'morning'],
    [12, 0, 'afternoon'],
    [16, 59, 'afternoon'],
    [17, 0, 'evening'],
    [21, 59, 'evening'],
    [22, 0, 'night'],
    [0, 0, 'night'],
  ])('puts %i:%i into the %s', (hour, minute, part) => {
    expect(partOfDay(at(hour, minute).getHours())).toBe(part);
  });

  it('orders moods by count, ties in the mood list order; percentages need not add up', () => {
    const entries = [entry('happy', at(9)), entry('sad', at(9)), entry('angry', at(9))];
    const insights = computeInsights(entries, 30, NOW);
    expect(insights.topEmotions.map((e) => [e.mood, e.percentage])).toEqual([
      ['angry', 33],
      ['sad', 33],
      ['happy', 33],
    ]);
    const more = computeInsights([...entries, entry('happy', at(10))], 30, NOW);
    expect(more.topEmotions.map((e) => e.mood)).toEqual(['happy', 'angry', 'sad']);
    expect(more.topEmotions[0].percentage).toBe(50);
  });

  it('counts tags as shares of entries, with their average mood, ties in order of first appearance', () => {
    const entries = [
      entry('happy', at(9), ['Busy']),
      entry('sad', at(9), ['Tired', 'Busy']),
      entry('bad', at(9), ['Tired']),
      entry('angry', at(9), ['Mad']),
    ];
    const insights = computeInsights(entries, 30, NOW);
    expect(insights.commonTags).toEqual([
      { tag: 'Busy', count: 2, percentage: 50, averageMoodScore: 5.5 },
      { tag: 'Tired', count: 2, percentage: 50, averageMoodScore: 4.5 },
      { tag: 'Mad', count: 1, percentage: 25, averageMoodScore: 1 },
    ]);
    const three = computeInsights(entries.slice(0, 3), 30, NOW).commonTags;
    expect(three.map((t) => t.percentage)).toEqual([67, 67]);
    expect(
      computeInsights(
        [entry('happy', at(9), ['X']), entry('sad', at(9)), entry('sad', at(9))],
        30,
        NOW,
      ).commonTags[0].percentage,
    ).toBe(33);
  });

  it('averages mood per part of the day to one decimal, halves upwards, and breaks ties by the earlier part', () => {
    const entries = [
      entry('happy', at(8)),
      entry('bad', at(9)),
      entry('bad', at(10)),
      entry('sad', at(13)),
      entry('angry', at(14)),
      entry('angry', at(15)),
      entry('happy', at(23)),
    ];
    const { timeOfDayAnalysis } = computeInsights(entries, 30, NOW);
    // Morning (7 + 5 + 5) / 3 = 5.67; afternoon (4 + 1 + 1) / 3 = 2.
    expect(timeOfDayAnalysis).toEqual({
      morningMood: 5.7,
      afternoonMood: 2,
      eveningMood: 0,
      nightMood: 7,
      mostCommonTime: 'Morning (5AM-12PM)',
    });
    // (1 + 4 + 4 + 4) / 4 = 3.25 rounds up to 3.3.
    const quarter = [
      entry('angry', at(20)),
      entry('sad', at(20)),
      entry('sad', at(20)),
      entry('sad', at(20)),
    ];
    expect(computeInsights(quarter, 30, NOW).timeOfDayAnalysis.eveningMood).toBe(3.3);
  });
});
