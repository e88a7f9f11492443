import { formatMoney } from '../lib/money';
import { useAccount, useProgram, useServices } from '../page/context';

// Under the top bar on every screen while the balance (or the key's
// remaining quota) is below the threshold the user set on the usage screen.
// Closed, it stays away until the amount changes.
export function LowBalanceBanner() {
  const account = useAccount();
  const program = useProgram();
  const services = useServices();
  const amount = account.lowBalanceAmount;
  if (amount === null || program.lowBalance.dismissedAt === amount) return null;
  return (
    <div className="low-balance-banner" role="alert">
      <div className="relay-strip-line">
        <span className="relay-strip-text">余额不足 {formatMoney(amount)}，工具可能很快停止工作</span>
        <button type="button" className="link-button low-balance-where" onClick={() => services.setTab('usage')}>
          提醒金额在「用量查询」页设置
        </button>
        <button type="button" className="btn btn-accent btn-small" onClick={() => services.setTab('redeem')}>
          充值/兑换
        </button>
        <button
          type="button"
          className="low-balance-close"
          aria-label="关闭低余额提醒"
          title="关闭，余额变化后再提醒"
          onClick={() => program.lowBalance.dismiss(amount)}
        >
          ×
        </button>
      </div>
    </div>
  );
}
