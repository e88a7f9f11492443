import { useCallback, useRef, useState } from 'react';
import { call, errorText } from '../../bridge';
import { shortErrorText } from '../../lib/error_text';
import { balanceOf } from '../../lib/session_view';
import { formatMoney } from '../../lib/money';
import { redeemErrorText, redeemSuccessText, redeemedAmount, redeemedGiftText } from '../../lib/redeem_rules';
import { useAccount, useServices, useSession } from '../../page/context';
import type { RedeemResult } from '../../types';

// The redeem form and its summary of the balance before and after.
export function useRedeem() {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [isError, setIsError] = useState(false);
  const [balanceBefore, setBalanceBefore] = useState<number | null>(null);
  const [amount, setAmount] = useState<number | null>(null);
  // What a code gave other than money (parallel requests, a plan).
  const [gift, setGift] = useState('');
  const running = useRef(false);
  const { balance, fullRefresh, groups, subscriptions } = useAccount();
  const { mode } = useSession();
  const { toast } = useServices();

  const redeem = useCallback(async () => {
    if (running.current) return;
    const trimmed = code.trim();
    if (!trimmed) {
      toast('请输入兑换码');
      return;
    }
    running.current = true;
    const before = balance;
    setBalanceBefore(before);
    setAmount(null);
    setGift('');
    setBusy(true);
    setMessage('');
    setIsError(false);
    try {
      let result: RedeemResult;
      try {
        result = (await call<RedeemResult>('RedeemCode', trimmed)) ?? {};
      } catch (error) {
        setIsError(true);
        setMessage(shortErrorText(redeemErrorText(errorText(error))));
        return;
      }
      setMessage(redeemSuccessText(result.message));
      setCode('');
      const profile = await fullRefresh();
      const after = profile ? balanceOf(mode, profile, null) : before;
      const groupName = (id: number) =>
        groups.find((g) => g.id === id)?.name ?? subscriptions?.find((plan) => plan.group_id === id)?.group_name ?? '';
      const given = redeemedGiftText(result, groupName);
      if (given) {
        setGift(given);
        setMessage(given);
      } else {
        const credited = redeemedAmount(result.value, before, after);
        setAmount(credited);
        // The code's own record carries no message: say what arrived.
        if (!(result.message ?? '').trim() && credited !== null) setMessage(`+${formatMoney(credited)} 已到账`);
      }
      toast('兑换成功！');
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [balance, code, fullRefresh, mode, toast, groups, subscriptions]);

  return { code, setCode, busy, message, isError, balanceBefore, amount, gift, redeem };
}

