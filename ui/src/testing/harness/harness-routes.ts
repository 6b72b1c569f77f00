import { Routes } from '@angular/router';
import { HarnessPage } from './harness-page';

export const extraRoutes: Routes = [{ path: '__harness', component: HarnessPage }];
