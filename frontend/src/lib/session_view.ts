import { formatMoney } from './money';
import type { KeyUsageSummary, SessionState, SubscriptionItem, UserProfile } from '../types';

// The program's default relay origin, fixed when the program is built.
export const DEFAULT_RELAY_ORIGIN: string = __DEFAULT_RELAY_ORIGIN__;

export function emptySession(): SessionState {
  return { base_url: DEFAULT_RELAY_ORIGIN, mode: '', access_token: '', refresh_token: '', selected_key: '', email: '' };
}

// A stored session the page may go straight in with: an account with its
// token, or a key-mode session with its key.
export function isUsableSession(session: SessionState): boolean {
  if (session.mode === 'account') return (session.access_token ?? '') !== '';
  if (session.mode === 'key') return (session.selected_key ?? '') !== '';
  return false;
}

function relayOrigin(baseURL: string | null | undefined): string {
  return (baseURL || DEFAULT_RELAY_ORIGIN).replace(/\/+$/, '');
}

// The address that tools are given: the relay origin followed by "/v1".
export function apiAddress(baseURL: string | null | undefined): string {
  return relayOrigin(baseURL) + '/v1';
}

// A page of the relay's own site, e.g. "/" or "/pricing".
export function siteURL(baseURL: string | null | undefined, path: string): string {
  return relayOrigin(baseURL) + path;
}

export function displayName(mode: string, profile: UserProfile | null, session: SessionState): string {
  if (mode !== 'account') return '免登 Key 模式';
  return profile?.email || session.email || '已登录';
}

export function avatarLetter(name: string): string {
  return (Array.from(name)[0] ?? '').toUpperCase();
}

function amountOrZero(value: number | string | null | undefined): number {
  const amount = Number(value ?? 0);
  return Number.isFinite(amount) ? amount : 0;
}

// The balance of the top bar and the balance card: the account's balance in
// account mode, the key's remaining quota in key mode.
export function balanceOf(mode: string, profile: UserProfile | null, summary: KeyUsageSummary | null): number {
  if (mode === 'account' && profile) return amountOrZero(profile.balance);
  if (mode === 'key' && summary) return amountOrZero(summary.remaining);
  return 0;
}

// The balance as the frame shows it: a quiet "…" until the first refresh
// has answered, "—" when the relay could not be reached and no figure is
// known, so the user never reads a failure as an empty account.
export function balanceText(balance: string, loaded: boolean, relayFailed: boolean, known: boolean): string {
  if (!loaded) return '…';
  if (relayFailed && !known) return '—';
  return balance;
}

// A key's remaining quota as the relay reports it: -1 is a plan without
// limits, and a key limited by rate alone reports none (never "$0").
export function keyRemainingText(summary: KeyUsageSummary | null): string | null {
  if (!summary) return null;
  const remaining = summary.remaining;
  if (remaining === -1) return '不限额度';
  if (remaining === null || remaining === undefined || !Number.isFinite(Number(remaining))) return '—';
  return null;
}

// What the top bar says instead of a wallet of $0 while a plan is active:
// "订阅中", with today's remaining limit when the plans have one.
export function subscriptionLine(balance: number, plans: SubscriptionItem[] | null | undefined): string {
  if (!plans || balance > 0) return '';
  const active = plans.filter((plan) => (plan.status || 'active') === 'active');
  if (active.length === 0) return '';
  const daily = active.map((plan) => plan.daily).filter((window) => window !== undefined && window !== null);
  if (daily.length === 0) return '订阅中';
  const remaining = daily.reduce((sum, window) => sum + Number(window?.remaining_usd ?? 0), 0);
  return `订阅中 · 今日剩余 ${formatMoney(remaining)}`;
}
