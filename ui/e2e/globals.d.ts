// The bridge object the development host injects into the page.
interface Window {
  __QUELT_BRIDGE__?: { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };
}
