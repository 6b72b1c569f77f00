import { Routes } from '@angular/router';
import { Home } from '../screens/home/home';
import { extraRoutes } from './extra-routes';

// No catch-all: the interface itself only produces these addresses.
export const routes: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'home' },
  { path: 'home', component: Home },
  // Lazy: the chart library arrives with the dashboard, not with the first screen.
  {
    path: 'dashboard',
    loadComponent: () => import('../screens/dashboard/dashboard').then((m) => m.Dashboard),
  },
  // Lazy, so its chart types and the confetti arrive only with the journal.
  {
    path: 'journal',
    loadComponent: () => import('../journal/journal-page/journal-page').then((m) => m.JournalPage),
  },
  // Lazy as well: the preview's player and the development cards are not needed at start.
  {
    path: 'settings',
    loadComponent: () => import('../screens/settings/settings').then((m) => m.Settings),
  },
  ...extraRoutes,
];
