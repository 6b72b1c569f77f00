import { ChangeDetectionStrategy, Component, OnInit, inject, signal } from '@angular/core';
import { BridgeService } from './services/bridge';

@Component({
  selector: 'app-root',
  templateUrl: './app.html',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class App implements OnInit {
  private readonly bridge = inject(BridgeService);
  protected readonly name = signal('Quelt');
  protected readonly greeting = signal('');

  ngOnInit(): void {
    void this.greet();
  }

  protected async greet(): Promise<void> {
    try {
      this.greeting.set(await this.bridge.invoke<string>('greet', { name: this.name() }));
    } catch (error) {
      this.greeting.set(String(error));
    }
  }
}
