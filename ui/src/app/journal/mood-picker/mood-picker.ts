import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { MOOD_OPTIONS, MoodType } from '../journal-entry';

let nextId = 0;

/** One row of the seven moods; clicking one selects it, also when it already was selected. */
@Component({
  selector: 'app-mood-picker',
  template: `
    <p class="label" [id]="labelId">How are you feeling?</p>
    <div class="moods" role="group" [attr.aria-labelledby]="labelId">
      @for (mood of moods; track mood.type) {
        <button
          type="button"
          class="mood"
          [class.selected]="selectedMood() === mood.type"
          [attr.aria-pressed]="selectedMood() === mood.type"
          [attr.aria-label]="mood.label"
          [title]="mood.label"
          [attr.data-testid]="'mood-' + mood.type"
          (click)="moodSelected.emit(mood.type)"
        >
          <span class="emoji" aria-hidden="true">{{ mood.emoji }}</span>
          <span class="name" aria-hidden="true">{{ mood.label }}</span>
        </button>
      }
    </div>
  `,
  styleUrl: './mood-picker.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class MoodPicker {
  readonly selectedMood = input<MoodType | null>(null);
  readonly moodSelected = output<MoodType>();

  protected readonly moods = MOOD_OPTIONS;
  protected readonly labelId = `mood-picker-label-${nextId++}`;
}
