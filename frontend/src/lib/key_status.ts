// The keys table's status pill: its text and whether it shows green.
const statusTexts: [string[], string][] = [
  [['active'], '正常'],
  [['disabled', 'inactive'], '已禁用'],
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
