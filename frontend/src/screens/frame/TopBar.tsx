import { avatarLetter } from '../../lib/session_view';
import { formatMoney } from '../../lib/money';
import { usePage } from '../../page_context';
import type { TabId } from '../../types';
import { BrandLogo } from './BrandLogo';

const tabs: { id: TabId; label: string; accountOnly?: boolean }[] = [
  { id: 'apps', label: '应用配置' },
  { id: 'keys', label: '密钥管理', accountOnly: true },
  { id: 'usage', label: '用量查询' },
  { id: 'support', label: '技术支持' },
  { id: 'models', label: '模型广场' },
  { id: 'redeem', label: '充值/兑换' },
];

// The user menu's state and its three actions, owned by the root view.
export interface UserMenuProps {
  menuOpen: boolean;
  onToggleMenu: () => void;
  onChangePassword: () => void;
  onCheckUpdate: () => void;
  onSignOut: () => void;
}

export function TopBar({
  tab,
  menuOpen,
  onToggleMenu,
  onChangePassword,
  onCheckUpdate,
  onSignOut,
}: { tab: TabId } & UserMenuProps) {
  const page = usePage();
  const accountMode = page.mode === 'account';

  return (
    <header className="top-bar">
      <div className="brand">
        <BrandLogo size={36} />
        <div className="brand-text">
          <div className="brand-title">QorvaneAPI小助理</div>
          <div className="brand-subtitle">桌面客户端</div>
        </div>
      </div>

      <nav className="tab-bar">
        {tabs
          .filter((item) => !item.accountOnly || accountMode)
          .map((item) => (
            <button
              key={item.id}
              type="button"
              className={`tab ${tab === item.id ? 'tab-current' : ''}`}
              onClick={() => page.setTab(item.id)}
            >
              {item.label}
            </button>
          ))}
        <button type="button" className="tab tab-link" onClick={() => page.openSite('/')}>
          官网 ↗
        </button>
      </nav>

      <div className="balance-pill">
        <div className="balance-pill-amount">余额 {formatMoney(page.balance)}</div>
        <div className="balance-pill-note">{accountMode ? '账户实时余额' : 'Key 可用额度'}</div>
      </div>

      <div className="user-area" data-user-menu>
        <button type="button" className="user-pill" onClick={onToggleMenu}>
          <span className="avatar">{avatarLetter(page.displayName)}</span>
          <span className="user-name">{page.displayName}</span>
          <span className="user-caret">▾</span>
        </button>
        {menuOpen && (
          <div className="user-menu" role="menu">
            <button type="button" role="menuitem" onClick={onChangePassword}>
              <span className="menu-icon">🔑</span>
              <span>修改密码</span>
            </button>
            <button type="button" role="menuitem" onClick={onCheckUpdate}>
              <span className="menu-icon">↻</span>
              <span>检查更新</span>
            </button>
            <div className="menu-divider" />
            <button type="button" role="menuitem" className="menu-danger" onClick={onSignOut}>
              <span className="menu-icon">↪</span>
              <span>退出登录</span>
            </button>
          </div>
        )}
      </div>
    </header>
  );
}
