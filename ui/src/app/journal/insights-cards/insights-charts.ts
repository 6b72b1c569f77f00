import type { ChartConfiguration, TooltipItem } from 'chart.js';
import { JournalInsights } from '../insights';

/** Pie slices by mood; the same in both themes. */
export const MOOD_CHART_COLOURS: Readonly<Record<string, string>> = {
  happy: 'oklch(0.80 0.12 70)',
  sad: 'oklch(0.74 0.08 320)',
  angry: 'oklch(0.60 0.14 300)',
  disgusted: 'oklch(0.65 0.10 290)',
  fearful: 'oklch(0.70 0.09 220)',
  bad: 'oklch(0.74 0.07 180)',
  surprised: 'oklch(0.82 0.10 100)',
};
export const OTHER_MOOD_COLOUR = 'rgba(147, 197, 253, 0.6)';

export const TIME_OF_DAY_LABELS = ['Morning', 'Afternoon', 'Evening', 'Night'];
export const TIME_OF_DAY_COLOURS = [
  'rgba(251, 191, 36, 0.8)',
  'rgba(244, 140, 166, 0.8)',
  'rgba(147, 197, 253, 0.8)',
  'rgba(139, 92, 246, 0.8)',
];

const TOP_EMOTIONS_SHOWN = 5;

/** Letters in the interface's typeface, the moods' emoji in colour. */
const LEGEND_FONT =
  "Inter, 'Apple Color Emoji', 'Segoe UI Emoji', 'Noto Color Emoji', system-ui, sans-serif";

interface TextColours {
  text: string;
  grid: string;
}

/** Axis and legend text: decided from the root element's `dark` class when a chart is (re)built. */
export function chartTextColours(isDark: boolean): TextColours {
  return isDark
    ? { text: 'rgba(226, 232, 240, 0.8)', grid: 'rgba(148, 163, 184, 0.15)' }
    : { text: 'rgba(71, 85, 105, 0.9)', grid: 'rgba(148, 163, 184, 0.25)' };
}

export function emotionsChart(
  insights: JournalInsights,
  isDark: boolean,
): ChartConfiguration<'pie', number[], string> {
  const top = insights.topEmotions.slice(0, TOP_EMOTIONS_SHOWN);
  return {
    type: 'pie',
    data: {
      labels: top.map((emotion) => `${emotion.emoji} ${emotion.label}`),
      datasets: [
        {
          data: top.map((emotion) => emotion.percentage),
          backgroundColor: top.map(
            (emotion) => MOOD_CHART_COLOURS[emotion.mood] ?? OTHER_MOOD_COLOUR,
          ),
          borderWidth: 0,
        },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      plugins: {
        legend: {
          position: 'bottom',
          labels: {
            padding: 10,
            font: { size: 11, family: LEGEND_FONT },
            color: chartTextColours(isDark).text,
          },
        },
        tooltip: {
          callbacks: { label: (item: TooltipItem<'pie'>) => `${item.label}: ${item.parsed}%` },
        },
      },
    },
  };
}

export function timeOfDayChart(
  insights: JournalInsights,
  isDark: boolean,
): ChartConfiguration<'bar', number[], string> {
  const { morningMood, afternoonMood, eveningMood, nightMood } = insights.timeOfDayAnalysis;
  const colours = chartTextColours(isDark);
  return {
    type: 'bar',
    data: {
      labels: TIME_OF_DAY_LABELS,
      datasets: [
        {
          label: 'Average Mood',
          data: [morningMood, afternoonMood, eveningMood, nightMood],
          backgroundColor: TIME_OF_DAY_COLOURS,
          borderWidth: 0,
        },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      plugins: {
        legend: { display: false },
        tooltip: {
          callbacks: {
            label: (item: TooltipItem<'bar'>) => `Mood: ${item.parsed.y!.toFixed(1)}/7.0`,
          },
        },
      },
      scales: {
        x: { ticks: { color: colours.text }, grid: { color: colours.grid } },
        y: {
          min: 0,
          max: 7,
          ticks: { stepSize: 1, color: colours.text },
          title: { display: true, text: 'Mood Score', color: colours.text },
          grid: { color: colours.grid },
        },
      },
    },
  };
}
