// Release build: the interface is embedded in the application.
export const environment = {
  release: true,
};
