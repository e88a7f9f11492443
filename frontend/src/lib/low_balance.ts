import type { KeyUsageSummary, UserProfile } from '../types';

// The low-balance alert: the balance (account mode) or the key's remaining
// quota (key mode) below the threshold the user set. A threshold of 0 is
// off, and a balance the relay did not report is never low.
export function lowBalanceAmount(
  mode: string,
  profile: UserProfile | null,
  summary: KeyUsageSummary | null,
  threshold: number,
): number | null {
  if (!(threshold > 0)) return null;
  const raw = mode === 'account' ? profile?.balance : mode === 'key' ? summary?.remaining : null;
  if (raw == null) return null;
  const amount = Number(raw);
  if (!Number.isFinite(amount)) return null;
  return amount < threshold ? amount : null;
}

// The threshold field's text as an amount: empty is 0 (off); anything that
// is not a number of 0 or more is refused with null.
export function parseThreshold(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const amount = Number(trimmed);
  return Number.isFinite(amount) && amount >= 0 ? amount : null;
}
