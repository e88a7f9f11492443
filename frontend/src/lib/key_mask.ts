// An API key as the page shows it: short keys whole, longer ones as their
// first 6 and last 4 characters around four bullets; no key shows "-".
export function maskKey(key: string | null | undefined): string {
  const chars = Array.from(key ?? '');
  if (chars.length === 0) return '-';
  if (chars.length <= 12) return chars.join('');
  return chars.slice(0, 6).join('') + '••••' + chars.slice(-4).join('');
}
