import { call } from '../../bridge';
import { formatMoney } from '../../lib/money';
import { useAccount, useSession } from '../../page/context';
import { KeyModeNotice } from '../../ui/KeyModeNotice';
import { mainPackages, smallPackages } from './packages';
import { useRedeem } from './use_redeem';
import { ScreenHeader } from '../../ui/ScreenHeader';

const buy = (url: string) => call('OpenExternalURL', url).catch(() => {});

// The tab "redeem": a redeem code credits the account; the packages open
// the seller's pages in the browser.
export function RedeemScreen({ shown }: { shown: boolean }) {
  const redeem = useRedeem();
  const session = useSession();
  const account = useAccount();
  const accountMode = session.mode === 'account';
  const filled = redeem.code.trim() !== '';
  const canRedeem = filled && accountMode && !redeem.busy;
  const buttonLabel = redeem.busy ? '兑换中...' : filled ? '立即兑换' : '请先填兑换码';
  const before = redeem.balanceBefore ?? account.balance;

  // Hidden, the screen keeps its state and shows nothing.
  if (!shown) return null;

  return (
    <section className="screen redeem-screen">
      <ScreenHeader
        kicker="充值与兑换"
        title="兑换码充值与套餐选购"
        description="充值额度永久有效、全模型统一扣费；购买套餐后会拿到兑换码，在下方输入即可立即到账。"
      >
        <button type="button" className="btn btn-outline" disabled={account.usageBusy} onClick={() => void account.usageRefresh()}>
          {account.usageBusy ? '↻ 刷新中...' : '↻ 刷新余额'}
        </button>
      </ScreenHeader>

      <div className="redeem-columns">
        <div className="redeem-left">
          <div className="card account-card">
            <div>
              <div className="muted">兑换进这个账户</div>
              <div className="strong account-name">{account.displayName}</div>
              <div className="muted small">额度直接加到这个账户，永久有效不限时</div>
            </div>
            <div className="account-balance">{account.balanceText}</div>
          </div>

          <div className="card code-card">
            {!accountMode && (
              <KeyModeNotice text="当前为免登 Key 模式，兑换码只能充值到账号余额中，需要账号密码登录后才能使用兑换码充值。" />
            )}
            <div className="step-head">
              <span className="step-badge">1</span>
              <div>
                <div className="strong">输入兑换码</div>
                <div className="muted small">购买套餐后自动获取的卡密兑换码，一个码只能用一次</div>
              </div>
            </div>
            <input
              className="code-input"
              name="redeemCode"
              placeholder="粘贴兑换码"
              value={redeem.code}
              disabled={!accountMode}
              onChange={(event) => redeem.setCode(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && !redeem.busy) void redeem.redeem();
              }}
            />
            <div className="what-next">
              <div className="strong">兑完会发生什么</div>
              <p className="muted small">额度立即加到账户余额；已经配置好的软件无需重新配置，直接继续使用。</p>
            </div>
          </div>
        </div>

        <div className="card summary-card">
          <div className="muted">当前余额</div>
          <div className="summary-balance">{account.balanceText}</div>
          <div className="summary-rows">
            <div className="summary-row-line">
              <span>兑换前</span>
              <span>{formatMoney(before)}</span>
            </div>
            <div className="summary-row-line">
              <span>本次兑换</span>
              <span className="redeemed-amount">
                {redeem.gift || (redeem.amount === null ? '—' : '+' + formatMoney(redeem.amount))}
              </span>
            </div>
            <div className="summary-row-line summary-row-total">
              <span>当前余额</span>
              <span className="accent-text">{account.balanceText}</span>
            </div>
          </div>
          <button
            type="button"
            className={`btn btn-block ${canRedeem ? 'btn-accent' : 'btn-grey'}`}
            disabled={!canRedeem}
            onClick={() => void redeem.redeem()}
          >
            {buttonLabel}
          </button>
          {redeem.message ? (
            <div className={`result-box ${redeem.isError ? 'result-error' : 'result-ok'}`} role="status">
              {redeem.message}
            </div>
          ) : (
            <p className="muted small">兑换码不存在、已被用过或过期，都会在这里提示。兑完不用重启客户端。</p>
          )}
        </div>
      </div>

      <div className="packages-head">
        <div>
          <h3>套餐选购</h3>
          <p className="muted small">价格以人民币计，到账额度按美元计，全模型通用。</p>
        </div>
        <span className="packages-tag">购买后自动发码</span>
      </div>
      <div className="package-grid">
        {mainPackages.map((pkg) => (
          <div key={pkg.id} className={`card package-card ${pkg.highlight ? 'package-highlight' : ''}`} data-package={pkg.id}>
            <div className="package-title">
              <span className="strong">{pkg.name}</span>
              <span className={`package-badge ${pkg.highlight ? 'package-badge-accent' : ''}`}>{pkg.badge}</span>
            </div>
            <div className="package-price">
              <span className="package-price-now accent-text">{pkg.price}</span>
              <s className="muted">{pkg.originalPrice}</s>
              <span className="discount-pill">{pkg.discountTag}</span>
            </div>
            <div className="package-figures">
              <div>
                <div className="muted small">到账额度</div>
                <div className="strong accent-text">{pkg.quota}</div>
              </div>
              <div>
                <div className="muted small">有效期</div>
                <div className="strong">{pkg.validity}</div>
              </div>
              <div>
                <div className="muted small">折合单价</div>
                <div className="strong">{pkg.unitPrice}</div>
              </div>
            </div>
            <ul className="package-features">
              {pkg.features.map((feature) => (
                <li key={feature}>
                  <span className="check">✓</span>
                  {feature}
                </li>
              ))}
            </ul>
            <button type="button" className={`btn ${pkg.highlight ? 'btn-accent' : 'btn-outline'}`} onClick={() => void buy(pkg.url)}>
              立即购买 ↗
            </button>
          </div>
        ))}
      </div>

      <div className="card small-packages">
        <div className="packages-head">
          <div>
            <h3>小额加油包</h3>
            <p className="muted small">价格以人民币计，到账额度按美元计。</p>
          </div>
          <span className="muted small">适合先试用或临时补充</span>
        </div>
        <div className="package-grid">
          {smallPackages.map((pkg) => (
            <div key={pkg.id} className="small-package" data-package={pkg.id}>
              <div>
                <div className="small-package-line">
                  <span className="strong">{pkg.price}</span>
                  <span className="accent-text">{pkg.quota}</span>
                  <span className="grey-pill">{pkg.discount}</span>
                </div>
                <div className="muted small">
                  {pkg.name} · {pkg.tokens}
                </div>
              </div>
              <button type="button" className="btn btn-accent btn-small" onClick={() => void buy(pkg.url)}>
                立即购买
              </button>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}
