import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  output,
  signal,
} from '@angular/core';
import { Check, LucideAngularModule } from 'lucide-angular';
import { CelebrationService } from '../celebration/celebration';
import { EntryDraft, MOOD_TAGS, MoodType, NOTE_MAX_LENGTH, cleanNote } from '../journal-entry';
import { MoodPicker } from '../mood-picker/mood-picker';
import { TagSelector } from '../tag-selector/tag-selector';

/**
 * Mood, context tags and a note. Stores nothing itself: the host saves what `submitted` carries
 * and answers with `onSaveSuccess` or `onSaveError`; until then the form stays in its saving state.
 */
@Component({
  selector: 'app-journal-entry-form',
  imports: [MoodPicker, TagSelector, LucideAngularModule],
  templateUrl: './entry-form.html',
  styleUrls: ['../note-field.css', './entry-form.css'],
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class JournalEntryForm {
  private readonly celebration = inject(CelebrationService);

  readonly submitted = output<EntryDraft>();

  protected readonly icons = { Check };
  protected readonly noteMaxLength = NOTE_MAX_LENGTH;
  protected readonly selectedMood = signal<MoodType | null>(null);
  protected readonly selectedTags = signal<string[]>([]);
  protected readonly note = signal('');
  protected readonly isSaving = signal(false);
  protected readonly availableTags = computed(() => {
    const mood = this.selectedMood();
    return mood ? MOOD_TAGS[mood] : [];
  });
  protected readonly canSubmit = computed(() => this.selectedMood() !== null && !this.isSaving());

  constructor() {
    this.celebration.prepare();
  }

  /** The host saved the reflection: celebrate and start over. */
  onSaveSuccess(): void {
    this.celebration.celebrate();
    this.selectedMood.set(null);
    this.selectedTags.set([]);
    this.note.set('');
    this.isSaving.set(false);
  }

  /** The host could not save it: keep everything for another try. */
  onSaveError(): void {
    this.isSaving.set(false);
  }

  protected chooseMood(mood: MoodType): void {
    this.selectedMood.set(mood);
    this.selectedTags.set([]);
  }

  protected submit(event: Event): void {
    event.preventDefault();
    const mood = this.selectedMood();
    if (!mood || this.isSaving()) return;
    this.isSaving.set(true);
    this.submitted.emit({ mood, tags: [...this.selectedTags()], note: cleanNote(this.note()) });
  }
}
