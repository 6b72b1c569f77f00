// Development build: served by `ng serve` on port 4444 and loaded by the development window.
export const environment = {
  release: false,
};
