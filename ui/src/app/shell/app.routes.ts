import { Routes } from '@angular/router';
import { Dashboard } from '../screens/dashboard/dashboard';
import { Home } from '../screens/home/home';
import { Settings } from '../screens/settings/settings';
import { extraRoutes } from './extra-routes';

// No catch-all: the interface itself only produces these addresses.
export const routes: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'home' },
  { path: 'home', component: Home },
  { path: 'dashboard', component: Dashboard },
  // Lazy, so its chart types and the confetti arrive only with the journal.
  {
    path: 'journal',
    loadComponent: () => import('../journal/journal-page/journal-page').then((m) => m.JournalPage),
  },
  { path: 'settings', component: Settings },
  ...extraRoutes,
];
