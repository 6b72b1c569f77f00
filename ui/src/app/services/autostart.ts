import { Injectable, inject } from '@angular/core';
import { BridgeService } from './bridge';
import { PREFERENCE_STORE, PreferenceKey } from './preferences';

/**
 * Launch at login through the host's facility. Whether it is on is held by the operating system
 * and asked afresh each time; the interface only remembers that it switched it on at the first
 * start, so a later "off" from the user stays off.
 */
@Injectable({ providedIn: 'root' })
export class AutostartService {
  private readonly bridge = inject(BridgeService);
  private readonly store = inject(PREFERENCE_STORE);

  /** Whether launch at login is on; false when the facility cannot tell. */
  async isEnabled(): Promise<boolean> {
    try {
      return await this.bridge.invoke<boolean>('plugin:autostart|is_enabled');
    } catch (error) {
      console.error('Failed to check autostart status:', error);
      return false;
    }
  }

  async enable(): Promise<void> {
    try {
      await this.bridge.invoke('plugin:autostart|enable');
    } catch (error) {
      console.error('Failed to enable autostart:', error);
      throw error;
    }
    console.log('Autostart enabled successfully');
  }

  async disable(): Promise<void> {
    try {
      await this.bridge.invoke('plugin:autostart|disable');
    } catch (error) {
      console.error('Failed to disable autostart:', error);
      throw error;
    }
    console.log('Autostart disabled successfully');
  }

  /** Switches launch at login on at the first start; a failure is retried at the next start. */
  async enableOnFirstLaunch(): Promise<void> {
    if (this.store.getItem(PreferenceKey.hasEnabledAutostart)) return;
    try {
      await this.enable();
    } catch (error) {
      console.error('Failed to enable autostart on first launch:', error);
      return;
    }
    this.store.setItem(PreferenceKey.hasEnabledAutostart, 'true');
    console.log('Autostart enabled on first launch');
  }
}
