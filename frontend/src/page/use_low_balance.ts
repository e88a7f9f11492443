import { useCallback, useState } from 'react';
import { call, errorText } from '../bridge';
import { formatMoney } from '../lib/money';
import { useStable } from './use_stable';

// The low-balance alert's threshold, kept by the program in its data folder
// (0: off). Read once when the page starts; checked against the balance of
// every refresh that already runs, so nothing new asks the relay.
export function useLowBalance(toast: (text: string) => void) {
  const [threshold, setThreshold] = useState(0);
  const [saving, setSaving] = useState(false);
  // The low amount the user closed the banner at: it stays closed until the
  // amount changes (a top-up, more spending, another threshold).
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);

  const load = useCallback(async () => {
    try {
      const stored = Number(await call<number>('GetLowBalanceThreshold'));
      setThreshold(Number.isFinite(stored) && stored > 0 ? stored : 0);
    } catch {
      // no stored threshold: the alert stays off
    }
  }, []);

  const save = useCallback(
    async (amount: number) => {
      setSaving(true);
      try {
        await call('SetLowBalanceThreshold', amount);
        setThreshold(amount);
        setDismissedAt(null);
        toast(amount > 0 ? `余额低于 ${formatMoney(amount)} 时将提醒` : '已关闭低余额提醒');
      } catch (error) {
        toast('保存失败：' + errorText(error));
      } finally {
        setSaving(false);
      }
    },
    [toast],
  );

  return useStable({ threshold, saving, load, save, dismissedAt, dismiss: setDismissedAt });
}

export type LowBalance = ReturnType<typeof useLowBalance>;
