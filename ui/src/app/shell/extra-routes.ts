import { Routes } from '@angular/router';

// Empty in the application. The browser tests' harness build replaces this file to mount a test
// page for the building blocks and services that no screen exercises yet.
export const extraRoutes: Routes = [];
