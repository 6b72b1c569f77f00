// What the pages under test put on `window`, as far as the tests use it.
interface Window {
  __QUELT_BRIDGE__?: { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };
  quelt?: {
    detector: {
      startDetector(): Promise<void>;
      stopDetector(): Promise<void>;
      getLogs(): Promise<string[]>;
      onDetection(callback: () => void): () => void;
      isRunning$: { subscribe(next: (value: boolean) => void): unknown };
      isReady$: { subscribe(next: (value: boolean) => void): unknown };
    };
    theme: { setTheme(preference: 'light' | 'dark' | 'system'): void; getTheme(): string };
    toast: {
      show(options: { message: string; type?: string; duration?: number; position?: string }): void;
      success(message: string, duration?: number): void;
    };
  };
}
