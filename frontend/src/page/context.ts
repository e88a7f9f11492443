import { createContext, useContext } from 'react';
import type { SessionState, TabId } from '../types';
import type { LowBalance } from './use_low_balance';
import type { AccountData } from './use_account_data';
import type { Updates } from './use_updates';
import type { ToastStore } from './use_toast';

// The main view's shared state comes in four contexts, one per lifetime, so
// a change re-renders only the screens that read it (a toast re-renders
// none of them: only the toast reads its text).

// The signed-in session and the flows that change it. Changes on sign-in,
// a key choice and a session reload.
export interface SessionModel {
  session: SessionState;
  mode: string;
  apiAddress: string;
  selectKey(key: string): Promise<void>;
  reloadSession(): Promise<void>;
  goToAccountSignIn(): Promise<void>;
  // Signs out and opens the sign-in view on its key form.
  goToKeySignIn(): Promise<void>;
}

// What the relay told of the account (or key), loaded by the refreshes, and
// the values derived from it. Changes with every refresh.
export interface AccountModel extends AccountData {
  balance: number;
  // The balance as the page shows it: "…" while the first refresh runs,
  // "—" when the relay could not be reached and nothing is known yet.
  balanceText: string;
  // "订阅中 · 今日剩余 $12.30" while the wallet is empty but a plan is active;
  // else ''.
  planText: string;
  displayName: string;
  // The balance while it is below the user's threshold, else null.
  lowBalanceAmount: number | null;
}

// What the program keeps for the page whatever the session: its version,
// the remote configuration with the update dialog, the low-balance alert.
export interface ProgramModel {
  updates: Updates;
  lowBalance: LowBalance;
}

// The frame's services: stable for the life of the page, so reading them
// never re-renders a screen.
export interface FrameServices {
  setTab(tab: TabId): void;
  toast(text: string): void;
  // The text on show, read only by the toast itself.
  toasts: ToastStore;
  copy(text: string, label?: string): void;
  openSite(path: string): void;
  diagnosticCopy(): Promise<void>;
  // Asks a yes/no question in the page's own dialog; true for "确定".
  // `destructive`: "确定" undoes or deletes something (a red button, the
  // focus on "取消").
  confirm(text: string, options?: { destructive?: boolean }): Promise<boolean>;
}

export const SessionContext = createContext<SessionModel | null>(null);
export const AccountContext = createContext<AccountModel | null>(null);
export const ProgramContext = createContext<ProgramModel | null>(null);
export const ServicesContext = createContext<FrameServices | null>(null);

function used<T>(value: T | null, name: string): T {
  if (!value) throw new Error(name + ' outside the main view');
  return value;
}

export function useSession(): SessionModel {
  return used(useContext(SessionContext), 'useSession');
}

export function useAccount(): AccountModel {
  return used(useContext(AccountContext), 'useAccount');
}

export function useProgram(): ProgramModel {
  return used(useContext(ProgramContext), 'useProgram');
}

export function useServices(): FrameServices {
  return used(useContext(ServicesContext), 'useServices');
}
