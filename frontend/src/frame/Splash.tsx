import { BrandLogo } from '../ui/BrandLogo';

// Shown for the moment between the page's load and the answer about the
// stored session.
export function Splash() {
  return (
    <div className="splash" aria-busy="true">
      <BrandLogo size={44} />
      <div className="muted">正在启动…</div>
    </div>
  );
}
