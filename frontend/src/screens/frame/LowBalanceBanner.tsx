import { formatMoney } from '../../lib/money';
import { usePage } from '../../page_context';

// Under the top bar on every screen while the balance (or the key's
// remaining quota) is below the threshold the user set on the usage screen.
export function LowBalanceBanner() {
  const page = usePage();
  if (page.lowBalanceAmount === null) return null;
  return (
    <div className="low-balance-banner" role="alert">
      <div className="relay-strip-line">
        <span className="relay-strip-text">余额不足 {formatMoney(page.lowBalanceAmount)}，工具可能很快停止工作</span>
        <button type="button" className="btn btn-accent btn-small" onClick={() => page.setTab('redeem')}>
          充值/兑换
        </button>
      </div>
    </div>
  );
}
