// The keys table's status pill: its text and whether it shows green.
const statusTexts: [string[], string][] = [
  [['active'], '正常'],
  [['inactive'], '已停用'],
  [['quota_exhausted'], '额度已用完'],
  [['disabled'], '已禁用'],
  [['expired'], '已过期'],
  [['exhausted', 'quota_exceeded'], '额度已用尽'],
];

export function keyStatusText(status: string | null | undefined): string {
  const raw = status ?? '';
  if (raw === '') return '未知';
  const lower = raw.toLowerCase();
  for (const [values, text] of statusTexts) if (values.includes(lower)) return text;
  return raw;
}

export function keyStatusIsActive(status: string | null | undefined): boolean {
  return (status ?? '').toLowerCase() === 'active';
}

// Whether a key may become the key in use: the program chooses only keys
// the relay reports active (or reports no status for), never a disabled,
// expired or used-up one.
export function keyIsUsable(status: string | null | undefined): boolean {
  const lower = (status ?? '').toLowerCase();
  return lower === '' || lower === 'active';
}

// The key that takes over when the key in use is deleted: the first other
// usable key of the list, or none.
export function successorKey<K extends { id: number; status?: string }>(keys: K[], deletedId: number): K | null {
  return keys.find((key) => key.id !== deletedId && keyIsUsable(key.status)) ?? null;
}

// A key as a drop-down lists it: its name (or "默认令牌"), its group in
// parentheses, and its status when it is not active, so a disabled key
// never looks like a usable one.
export function keyOptionLabel(key: { name: string; status?: string; group?: { name: string } }): string {
  const base = (key.name || '默认令牌') + (key.group ? ` (${key.group.name})` : '');
  return keyStatusIsActive(key.status) || !key.status ? base : `${base} · ${keyStatusText(key.status)}`;
}
