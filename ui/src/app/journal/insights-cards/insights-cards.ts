import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  untracked,
  viewChild,
} from '@angular/core';
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  ChartConfiguration,
  Legend,
  LinearScale,
  PieController,
  Tooltip,
} from 'chart.js';
import { ThemeService } from '../../services/theme';
import { JournalInsights } from '../insights';
import { emotionsChart, timeOfDayChart } from './insights-charts';

Chart.register(
  PieController,
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  LinearScale,
  Legend,
  Tooltip,
);

const TAGS_SHOWN = 5;

/** The 30-day statistics: totals, top emotions, common tags and moods by time of day. */
@Component({
  selector: 'app-insights-cards',
  templateUrl: './insights-cards.html',
  styleUrl: './insights-cards.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class InsightsCards {
  private readonly root = inject(DOCUMENT).documentElement;
  private readonly themeService = inject(ThemeService);

  readonly insights = input.required<JournalInsights>();

  protected readonly topTags = computed(() => this.insights().commonTags.slice(0, TAGS_SHOWN));

  private readonly emotionsCanvas = viewChild<ElementRef<HTMLCanvasElement>>('emotionsCanvas');
  private readonly timeOfDayCanvas = viewChild<ElementRef<HTMLCanvasElement>>('timeOfDayCanvas');
  private emotions: Chart | null = null;
  private timeOfDay: Chart | null = null;

  constructor() {
    // Drawn once the canvases exist, redrawn for every new insights value and every theme switch.
    effect(() => {
      const insights = this.insights();
      this.themeService.effectiveTheme();
      const emotionsCanvas = this.emotionsCanvas()?.nativeElement;
      const timeOfDayCanvas = this.timeOfDayCanvas()?.nativeElement;
      untracked(() => {
        const isDark = this.root.classList.contains('dark');
        this.emotions = draw(this.emotions, emotionsCanvas, emotionsChart(insights, isDark));
        this.timeOfDay = draw(this.timeOfDay, timeOfDayCanvas, timeOfDayChart(insights, isDark));
      });
    });
    inject(DestroyRef).onDestroy(() => {
      this.emotions?.destroy();
      this.timeOfDay?.destroy();
    });
  }

  protected oneDecimal(value: number): string {
    return value.toFixed(1);
  }
}

/** Updates the chart in place when it still draws on `canvas`, otherwise replaces it. */
function draw(
  chart: Chart | null,
  canvas: HTMLCanvasElement | undefined,
  config: ChartConfiguration<any, any, any>,
): Chart | null {
  if (chart && chart.canvas !== canvas) {
    chart.destroy();
    chart = null;
  }
  if (!canvas) return null;
  if (!chart) return new Chart(canvas, config);
  chart.data = config.data;
  chart.options = config.options!;
  chart.update();
  return chart;
}
