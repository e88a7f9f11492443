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

// Full-width digits and points, as a Chinese input method types them.
function halfWidth(text: string): string {
  return text.replace(/[\uFF10-\uFF19]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xff10 + 0x30)).replace(/[．。]/g, '.');
}

// The threshold field's text as an amount: empty is 0 (off); anything that
// is not a number of 0 or more is refused with null. Full-width digits count.
export function parseThreshold(text: string): number | null {
  const trimmed = halfWidth(text).trim();
  if (trimmed === '') return 0;
  const amount = Number(trimmed);
  return Number.isFinite(amount) && amount >= 0 ? amount : null;
}
