const cjk = /[\u4e00-\u9fa5]/;

export function hasCJK(text: string): boolean {
  return cjk.test(text);
}

// A refused redeem in the user's words; the first matching line wins.
export function redeemErrorText(raw: string): string {
  const message = raw.trim();
  const lower = message.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (message === '') return '兑换失败，请稍后重试';
  if (has('not found')) return '兑换码不存在，请检查是否输入有误';
  if (has('already used', 'already redeemed', 'used')) return '该兑换码已被使用，无法重复兑换';
  if (has('expired')) return '该兑换码已过期';
  if (has('disabled', 'invalid')) return '该兑换码无效或已被禁用';
  if (has('unauthorized', 'token')) return '登录状态已失效，请重新登录账号后再试';
  if (has('too many', 'rate limit')) return '操作过于频繁，请稍后再试';
  if (hasCJK(message)) return message;
  return '兑换失败：' + message;
}

// The success box keeps the relay's own words only when they are Chinese.
export function redeemSuccessText(message: string | null | undefined): string {
  const trimmed = (message ?? '').trim();
  return hasCJK(trimmed) ? trimmed : '兑换成功，余额已到账！';
}

// How much the redeem credited: the relay's figure when it gives one, else
// the rise of the balance; null when neither tells.
export function redeemedAmount(value: number | null | undefined, before: number, after: number): number | null {
  const credited = Number(value ?? 0);
  if (Number.isFinite(credited) && credited > 0) return credited;
  if (after > before) return after - before;
  return null;
}

// What a redeemed code gave, from the code's record the relay answers:
// money, extra parallel requests or a plan; '' for the first answer's shape,
// whose amount the page works out from the balance.
export function redeemedGiftText(
  result: { type?: string; value?: number | null; group_id?: number; validity_days?: number },
  groupName: (id: number) => string,
): string {
  const value = Number(result.value ?? 0);
  switch (result.type) {
    case 'concurrency':
      return `并发数 +${Number.isFinite(value) ? value : 0}`;
    case 'subscription': {
      const id = Number(result.group_id ?? 0);
      const name = groupName(id) || (id > 0 ? `分组 #${id}` : '套餐');
      return `已开通「${name}」订阅 ${Number(result.validity_days ?? 0)} 天`;
    }
    default:
      return '';
  }
}
