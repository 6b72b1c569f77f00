import { ChangeDetectionStrategy, Component, output } from '@angular/core';

/** The first page of onboarding: what the application is for, and the way in or past it. */
@Component({
  selector: 'app-welcome-screen',
  template: `
    <img class="logo" src="assets/logo.png" alt="Quelt Logo" width="96" height="96" />
    <div class="heading">
      <h1 class="title">Welcome to Quelt!</h1>
      <p class="lead">
        Break the nail-biting habit with AI-powered detection and personalized insights
      </p>
    </div>
    <button
      type="button"
      class="btn btn-primary start"
      data-testid="get-started"
      (click)="next.emit()"
    >
      Get Started
    </button>
    <button type="button" class="skip" data-testid="skip-setup" (click)="skip.emit()">
      I've used this app before - Skip setup
    </button>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 24px;
      padding: 32px;
      text-align: center;
    }
    .logo {
      width: 96px;
      height: 96px;
      border-radius: 24px;
      box-shadow:
        0 20px 25px -5px rgb(0 0 0 / 0.2),
        0 8px 10px -6px rgb(0 0 0 / 0.2);
    }
    .title {
      font-size: 30px;
      line-height: 36px;
      font-weight: 700;
    }
    .lead {
      max-width: 448px;
      margin: 8px auto 0;
      color: var(--muted-foreground);
    }
    .start {
      width: 100%;
      max-width: 384px;
      height: 44px;
      font-size: 16px;
    }
    .skip {
      padding: 4px 8px;
      border: none;
      background: none;
      color: var(--muted-foreground);
      font-size: 13px;
      cursor: pointer;
    }
    .skip:hover {
      color: var(--foreground);
      text-decoration: underline;
    }
  `,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class WelcomeScreen {
  readonly next = output<void>();
  readonly skip = output<void>();
}
