// The page's view of the program: the records the program hands to the page
// come from its JSON field tables (records.ts, written by the build); the
// names below are the page's own.

export * from './records';

export type TabId = 'apps' | 'keys' | 'usage' | 'support' | 'models' | 'redeem';
// The tabs in the tab bar's order.
export const tabIds: TabId[] = ['apps', 'keys', 'usage', 'support', 'models', 'redeem'];
