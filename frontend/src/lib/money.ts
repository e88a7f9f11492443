// Money as the page shows it: "$" and the amount, with 2 decimals from 1 up
// and 4 below, so small balances stay readable. An absent value counts as 0;
// a negative amount keeps its sign after the "$".
export function formatMoney(value: number | string | null | undefined): string {
  const amount = Number(value ?? 0);
  const safe = Number.isFinite(amount) ? amount : 0;
  return '$' + safe.toFixed(Math.abs(safe) >= 1 ? 2 : 4);
}
