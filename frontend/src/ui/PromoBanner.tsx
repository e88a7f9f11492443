import { useProgram, useServices } from '../page/context';
import { tabIds, type TabId } from '../types';

// The promotion at the top of the tools screen, until closed for this run.
export function PromoBanner() {
  const program = useProgram();
  const services = useServices();
  const { promo, promoDismissed } = program.updates;
  if (!promo?.enabled || promoDismissed) return null;
  const target = (promo.target_tab || 'redeem') as TabId;
  return (
    <div className="promo-banner">
      <div className="promo-text">
        <div className="promo-title">{promo.title}</div>
        {promo.description && <div className="promo-description">{promo.description}</div>}
      </div>
      <button
        type="button"
        className="btn btn-accent"
        onClick={() => services.setTab(tabIds.includes(target) ? target : 'redeem')}
      >
        {promo.button_text || '去兑换激活码 →'}
      </button>
      <button type="button" className="promo-close" title="暂时收起" aria-label="暂时收起" onClick={program.updates.dismissPromo}>
        ×
      </button>
    </div>
  );
}
