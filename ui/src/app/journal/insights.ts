import { subDays } from 'date-fns';
import { JournalEntry, MOOD_OPTIONS, MoodType, getMoodScore } from './journal-entry';

export interface EmotionCount {
  mood: MoodType;
  label: string;
  emoji: string;
  count: number;
  /** Share of the window's entries, whole percent. */
  percentage: number;
}

export interface TagCount {
  tag: string;
  count: number;
  /** Share of the window's entries that carry the tag, whole percent. */
  percentage: number;
  /** One decimal. */
  averageMoodScore: number;
}

export interface TimeOfDayAnalysis {
  morningMood: number;
  afternoonMood: number;
  eveningMood: number;
  nightMood: number;
  mostCommonTime: string;
}

export interface JournalInsights {
  totalEntries: number;
  topEmotions: EmotionCount[];
  commonTags: TagCount[];
  timeOfDayAnalysis: TimeOfDayAnalysis;
}

export type PartOfDay = 'morning' | 'afternoon' | 'evening' | 'night';

export const PARTS_OF_DAY: readonly PartOfDay[] = ['morning', 'afternoon', 'evening', 'night'];

const MOST_COMMON_TIME_TEXT: Record<PartOfDay, string> = {
  morning: 'Morning (5AM-12PM)',
  afternoon: 'Afternoon (12PM-5PM)',
  evening: 'Evening (5PM-10PM)',
  night: 'Night (10PM-5AM)',
};

/** The part of the day of a local hour: 5–11 morning, 12–16 afternoon, 17–21 evening, else night. */
export function partOfDay(hour: number): PartOfDay {
  if (hour >= 5 && hour < 12) return 'morning';
  if (hour >= 12 && hour < 17) return 'afternoon';
  if (hour >= 17 && hour < 22) return 'evening';
  return 'night';
}

/** Whole percent of `count` in `total`, halves upwards. */
export function percentOf(count: number, total: number): number {
  return Math.round((100 * count) / total);
}

/**
 * `sum / count` to one decimal, halves upwards. Dividing the scaled integer once keeps an exact
 * half exact, where rounding `sum / count * 10` could land a hair below it.
 */
export function averageToOneDecimal(sum: number, count: number): number {
  return Math.round((10 * sum) / count) / 10;
}

/**
 * Statistics of the entries dated from `days` calendar days before `now` (same clock time) on,
 * with no upper bound. `entries` are in storage order, which breaks ties among tags.
 */
export function computeInsights(
  entries: readonly JournalEntry[],
  days: number,
  now: Date,
): JournalInsights {
  const start = subDays(now, days).getTime();
  const inWindow = entries.filter((entry) => entry.date.getTime() >= start);
  const total = inWindow.length;
  if (total === 0) {
    return {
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
    };
  }
  return {
    totalEntries: total,
    topEmotions: topEmotions(inWindow),
    commonTags: commonTags(inWindow),
    timeOfDayAnalysis: timeOfDay(inWindow),
  };
}

function topEmotions(entries: readonly JournalEntry[]): EmotionCount[] {
  const counts = new Map<string, number>();
  for (const entry of entries) counts.set(entry.mood, (counts.get(entry.mood) ?? 0) + 1);
  // Array.prototype.sort is stable, so equal counts keep the mood list's order.
  return MOOD_OPTIONS.filter((option) => counts.has(option.type))
    .map((option) => {
      const count = counts.get(option.type)!;
      const percentage = percentOf(count, entries.length);
      return { mood: option.type, label: option.label, emoji: option.emoji, count, percentage };
    })
    .sort((a, b) => b.count - a.count);
}

function commonTags(entries: readonly JournalEntry[]): TagCount[] {
  const byTag = new Map<string, { count: number; moodTotal: number }>();
  for (const entry of entries) {
    const score = getMoodScore(entry.mood);
    for (const tag of entry.tags) {
      const sums = byTag.get(tag) ?? { count: 0, moodTotal: 0 };
      sums.count++;
      sums.moodTotal += score;
      byTag.set(tag, sums);
    }
  }
  return Array.from(byTag, ([tag, { count, moodTotal }]) => ({
    tag,
    count,
    percentage: percentOf(count, entries.length),
    averageMoodScore: averageToOneDecimal(moodTotal, count),
  })).sort((a, b) => b.count - a.count);
}

function timeOfDay(entries: readonly JournalEntry[]): TimeOfDayAnalysis {
  const sums = new Map<PartOfDay, { count: number; moodTotal: number }>(
    PARTS_OF_DAY.map((part) => [part, { count: 0, moodTotal: 0 }]),
  );
  for (const entry of entries) {
    const part = sums.get(partOfDay(entry.date.getHours()))!;
    part.count++;
    part.moodTotal += getMoodScore(entry.mood);
  }
  const mood = (part: PartOfDay) => {
    const { count, moodTotal } = sums.get(part)!;
    return count === 0 ? 0 : averageToOneDecimal(moodTotal, count);
  };
  // Strictly more entries to win, so a tie goes to the earlier part of the day.
  let mostCommon: PartOfDay = 'morning';
  for (const part of PARTS_OF_DAY) {
    if (sums.get(part)!.count > sums.get(mostCommon)!.count) mostCommon = part;
  }
  return {
    morningMood: mood('morning'),
    afternoonMood: mood('afternoon'),
    eveningMood: mood('evening'),
    nightMood: mood('night'),
    mostCommonTime: MOST_COMMON_TIME_TEXT[mostCommon],
  };
}
