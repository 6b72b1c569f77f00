import { ChangeDetectionStrategy, Component, computed, output, signal } from '@angular/core';
import { ArrowLeft, LucideAngularModule } from 'lucide-angular';
import { CameraStep } from '../camera-step/camera-step';
import { DetectionStep } from '../detection-step/detection-step';
import { JournalStep } from '../journal-step/journal-step';

/** The three checks, unlocked one after the other; continuing needs all three. */
@Component({
  selector: 'app-setup-steps',
  imports: [CameraStep, DetectionStep, JournalStep, LucideAngularModule],
  templateUrl: './setup-steps.html',
  styleUrl: './setup-steps.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class SetupSteps {
  readonly continue = output<void>();
  readonly back = output<void>();

  protected readonly ArrowLeft = ArrowLeft;
  private readonly camera = signal(false);
  private readonly detection = signal(false);
  private readonly journal = signal(false);
  readonly cameraComplete = this.camera.asReadonly();
  readonly detectionComplete = this.detection.asReadonly();
  readonly journalComplete = this.journal.asReadonly();
  readonly completedSteps = computed(
    () => [this.camera(), this.detection(), this.journal()].filter(Boolean).length,
  );
  readonly allStepsComplete = computed(() => this.completedSteps() === 3);

  protected completeCamera(): void {
    this.camera.set(true);
  }

  protected completeDetection(): void {
    this.detection.set(true);
  }

  protected completeJournal(): void {
    this.journal.set(true);
  }

  protected finish(): void {
    if (this.allStepsComplete()) this.continue.emit();
  }
}
