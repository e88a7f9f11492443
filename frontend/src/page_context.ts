import { createContext, useContext } from 'react';
import type { SessionState, TabId } from './types';
import type { LowBalance } from './screens/frame/use_low_balance';
import type { AccountData } from './screens/frame/use_account_data';
import type { Updates } from './screens/support/use_updates';
import type { ToolActions } from './screens/tools/use_tool_actions';

// What every screen of the main view reads and may start: the page state
// that outlives tab switches, the derived values, and the shared flows.
export interface PageModel extends AccountData {
  session: SessionState;
  mode: string;
  balance: number;
  // The balance as the page shows it: "…" while the first refresh runs,
  // "—" when the relay could not be reached and nothing is known yet.
  balanceText: string;
  // "订阅中 · 今日剩余 $12.30" while the wallet is empty but a plan is active;
  // else ''.
  planText: string;
  displayName: string;
  apiAddress: string;
  updates: Updates;

  setTab(tab: TabId): void;
  toast(text: string): void;
  copy(text: string, label?: string): void;
  openSite(path: string): void;
  selectKey(key: string): Promise<void>;
  reloadSession(): Promise<void>;
  goToAccountSignIn(): Promise<void>;
  // Signs out and opens the sign-in view on its key form.
  goToKeySignIn(): Promise<void>;
  diagnosticCopy(): Promise<void>;
  toolActions: ToolActions;
  // Asks a yes/no question in the page's own dialog; true for "确定".
  // `destructive`: "确定" undoes or deletes something (a red button, the
  // focus on "取消").
  confirm(text: string, options?: { destructive?: boolean }): Promise<boolean>;
  lowBalance: LowBalance;
  // The balance while it is below the user's threshold, else null.
  lowBalanceAmount: number | null;
}

export const PageContext = createContext<PageModel | null>(null);

export function usePage(): PageModel {
  const page = useContext(PageContext);
  if (!page) throw new Error('usePage outside the main view');
  return page;
}
