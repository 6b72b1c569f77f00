import type { ChartConfiguration, TooltipItem } from 'chart.js';
import { format } from 'date-fns';
import { enUS } from 'date-fns/locale';
import { ChartSeries, Period } from '../../services/history/history';

export interface ChartPoint {
  x: number;
  y: number;
}

/**
 * Chart points from a series: each key read as local time. Day keys are completed with
 * "T00:00:00" so that they mean local midnight rather than midnight UTC.
 */
export function toChartPoints(series: ChartSeries): ChartPoint[] {
  return series.labels.map((label, i) => ({ x: keyToLocalMs(label), y: series.data[i] }));
}

/** "2024-03-07" or "2024-03-07 14:00" as local milliseconds. */
export function keyToLocalMs(key: string): number {
  const [date, time = '00:00'] = key.split(' ');
  const [year, month, day] = date.split('-').map(Number);
  const [hour, minute] = time.split(':').map(Number);
  const value = new Date(2000, 0, 1);
  value.setFullYear(year, month - 1, day);
  value.setHours(hour, minute, 0, 0);
  return value.getTime();
}

export interface ChartColours {
  line: string;
  fill: string;
}

/** Read from the root element each time the series is rebuilt, so a theme switch shows next time. */
export function chartColours(isDark: boolean): ChartColours {
  return isDark
    ? { line: 'rgb(255, 140, 160)', fill: 'rgba(255, 140, 160, 0.15)' }
    : { line: 'rgb(244, 140, 166)', fill: 'rgba(244, 140, 166, 0.15)' };
}

export function tooltipTitle(period: Period, x: number | null | undefined): string {
  if (x === null || x === undefined || Number.isNaN(x)) return '';
  return format(x, period === 'daily' ? 'MMM d, hh:mm a' : 'MMM d, yyyy', { locale: enUS });
}

export function chartData(
  points: ChartPoint[],
  colours: ChartColours,
): ChartConfiguration<'line', ChartPoint[]>['data'] {
  return {
    datasets: [
      {
        label: 'Occurrences',
        data: points,
        borderColor: colours.line,
        backgroundColor: colours.fill,
        pointBackgroundColor: colours.line,
        pointBorderColor: colours.line,
        pointRadius: 3,
        pointHoverRadius: 5,
        borderWidth: 2,
        tension: 0.4,
        fill: true,
      },
    ],
  };
}

export function chartOptions(
  period: Period,
  isDark: boolean,
): ChartConfiguration<'line', ChartPoint[]>['options'] {
  const tick = isDark ? 'rgba(226, 232, 240, 0.75)' : 'rgba(71, 85, 105, 0.85)';
  const grid = isDark ? 'rgba(148, 163, 184, 0.15)' : 'rgba(148, 163, 184, 0.25)';
  const daily = period === 'daily';
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: { duration: 400 },
    plugins: {
      legend: { display: false },
      tooltip: {
        callbacks: {
          title: (items: TooltipItem<'line'>[]) => tooltipTitle(period, items[0]?.parsed.x),
          label: (item: TooltipItem<'line'>) => `${item.parsed.y} occurrences`,
        },
      },
    },
    scales: {
      x: {
        type: 'time',
        adapters: { date: { locale: enUS } },
        time: {
          unit: daily ? 'hour' : 'day',
          displayFormats: { hour: 'HH:mm', day: 'MMM dd' },
        },
        title: { display: true, text: 'Date', color: tick },
        ticks: { color: tick },
        grid: { color: grid },
      },
      y: {
        beginAtZero: true,
        ticks: { stepSize: 1, precision: 0, color: tick },
        title: { display: true, text: 'Occurrences', color: tick },
        grid: { color: grid },
      },
    },
  };
}
