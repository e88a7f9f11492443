import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { avatarLetter } from '../lib/session_view';
import { useAccount, useServices, useSession } from '../page/context';
import type { TabId } from '../types';
import { BrandLogo } from '../ui/BrandLogo';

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
  const session = useSession();
  const account = useAccount();
  const services = useServices();
  const accountMode = session.mode === 'account';

  return (
    <header className="top-bar">
      <div className="brand">
        <BrandLogo size={36} />
        <div className="brand-text">
          <div className="brand-title">QorvaneAPI小助理</div>
          <div className="brand-subtitle">桌面客户端</div>
        </div>
      </div>

      <TabStrip currentTab={tab}>
        {tabs
          .filter((item) => !item.accountOnly || accountMode)
          .map((item) => (
            <button
              key={item.id}
              type="button"
              className={`tab ${tab === item.id ? 'tab-current' : ''}`}
              onClick={() => services.setTab(item.id)}
            >
              {item.label}
            </button>
          ))}
        <button type="button" className="tab tab-link" onClick={() => services.openSite('/')}>
          官网 ↗
        </button>
      </TabStrip>

      <div className="balance-pill">
        <div className="balance-pill-amount">{account.planText || `余额 ${account.balanceText}`}</div>
        <div className="balance-pill-note">{accountMode ? '账户实时余额' : 'Key 可用额度'}</div>
      </div>

      <div className="user-area" data-user-menu>
        <button type="button" className="user-pill" title={account.displayName} onClick={onToggleMenu}>
          <span className="avatar">{avatarLetter(account.displayName)}</span>
          <span className="user-name">{account.displayName}</span>
          <span className="user-caret">▾</span>
        </button>
        {menuOpen && (
          <UserMenu onClose={onToggleMenu}>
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
          </UserMenu>
        )}
      </div>
    </header>
  );
}

// The open user menu answers the keyboard as menus do: the focus starts on
// its first item, the arrow keys (and Home, End) move it, Esc closes the
// menu and gives the focus back to the button that opened it.
function UserMenu({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const menu = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useEffect(() => {
    const el = menu.current;
    const opener = el?.parentElement?.querySelector<HTMLElement>('.user-pill') ?? null;
    el?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (!menu.current) return;
      const items = [...menu.current.querySelectorAll<HTMLElement>('[role="menuitem"]')];
      const at = items.indexOf(document.activeElement as HTMLElement);
      const move = (to: number) => {
        event.preventDefault();
        items[(to + items.length) % items.length]?.focus();
      };
      if (event.key === 'Escape') {
        event.preventDefault();
        latestClose.current();
        opener?.focus();
      } else if (event.key === 'ArrowDown') move(at + 1);
      else if (event.key === 'ArrowUp') move(at < 0 ? items.length - 1 : at - 1);
      else if (event.key === 'Home') move(0);
      else if (event.key === 'End') move(items.length - 1);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="user-menu" role="menu" ref={menu}>
      {children}
    </div>
  );
}

// The tab bar scrolls sideways when the window is too narrow for it: the
// mouse wheel scrolls it, and an arrow at each cut-off end shows that more
// tabs are there and scrolls towards them.
function TabStrip({ currentTab, children }: { currentTab: TabId; children: ReactNode }) {
  const strip = useRef<HTMLElement>(null);
  const [more, setMore] = useState({ left: false, right: false });

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    const left = el.scrollLeft > 1;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    setMore((old) => (old.left === left && old.right === right ? old : { left, right }));
  }, []);

  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    measure();
    const onWheel = (event: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth) return;
      const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
      if (delta === 0) return;
      event.preventDefault();
      el.scrollLeft += delta;
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    window.addEventListener('resize', measure);
    return () => {
      el.removeEventListener('wheel', onWheel);
      window.removeEventListener('resize', measure);
    };
  }, [measure]);

  // The set of tabs changes with the mode; measure after every render, and
  // keep the current tab in view when it changes.
  useEffect(() => measure());
  useEffect(() => {
    strip.current?.querySelector('.tab-current')?.scrollIntoView({ block: 'nearest', inline: 'center' });
  }, [currentTab]);

  const scrollBy = (direction: number) => strip.current?.scrollBy({ left: direction * 160, behavior: 'smooth' });

  return (
    <div className={`tab-strip ${more.left ? 'more-left' : ''} ${more.right ? 'more-right' : ''}`}>
      {more.left && (
        <button type="button" className="tab-arrow tab-arrow-left" aria-label="向左查看更多标签" onClick={() => scrollBy(-1)}>
          ‹
        </button>
      )}
      <nav className="tab-bar" ref={strip} onScroll={measure}>
        {children}
      </nav>
      {more.right && (
        <button type="button" className="tab-arrow tab-arrow-right" aria-label="向右查看更多标签" onClick={() => scrollBy(1)}>
          ›
        </button>
      )}
    </div>
  );
}
