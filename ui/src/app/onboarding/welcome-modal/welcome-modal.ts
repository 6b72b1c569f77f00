import { ChangeDetectionStrategy, Component, output, signal } from '@angular/core';
import { SetupSteps } from '../setup-steps/setup-steps';
import { WelcomeScreen } from '../welcome-screen/welcome-screen';

export type OnboardingPage = 'welcome' | 'setup';

/** Onboarding over the whole window: the welcome page, then the setup page with its three steps. */
@Component({
  selector: 'app-welcome-modal',
  imports: [WelcomeScreen, SetupSteps],
  template: `
    <div class="backdrop modal-backdrop">
      <div
        class="panel modal-panel"
        role="dialog"
        aria-modal="true"
        aria-label="Welcome to Quelt"
        data-testid="welcome-modal"
      >
        @switch (currentStep()) {
          @case ('welcome') {
            <app-welcome-screen (next)="currentStep.set('setup')" (skip)="completed.emit()" />
          }
          @case ('setup') {
            <app-setup-steps (back)="currentStep.set('welcome')" (continue)="completed.emit()" />
          }
        }
      </div>
    </div>
  `,
  styles: `
    .backdrop {
      position: fixed;
      inset: 0;
      z-index: 50;
      display: flex;
      align-items: center;
      justify-content: center;
      padding: 16px;
      background: rgb(0 0 0 / 0.5);
      backdrop-filter: blur(4px);
    }
    .panel {
      width: 100%;
      max-width: 768px;
      max-height: 90vh;
      overflow-y: auto;
      border: 1px solid var(--border);
      border-radius: 12px;
      background: var(--card);
      color: var(--card-foreground);
      box-shadow: var(--shadow-lg);
    }
  `,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class WelcomeModal {
  readonly completed = output<void>();
  protected readonly currentStep = signal<OnboardingPage>('welcome');
}
