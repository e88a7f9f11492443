import type { ReactNode } from 'react';
import { usePage } from '../../page_context';
import type { TabId } from '../../types';
import { PlaceholderScreen } from '../placeholder/PlaceholderScreen';
import { ToolsScreen } from '../tools/ToolsScreen';
import { Dialog } from './Dialog';
import { Toast } from './Toast';
import { TopBar, type UserMenuProps } from './TopBar';

const placeholderTitles: Record<Exclude<TabId, 'apps'>, string> = {
  keys: '密钥管理',
  usage: '用量查询',
  support: '技术支持',
  models: '模型广场',
  redeem: '充值/兑换',
};

function currentScreen(tab: TabId): ReactNode {
  if (tab === 'apps') return <ToolsScreen />;
  return <PlaceholderScreen title={placeholderTitles[tab]} />;
}

export function MainView({
  tab,
  passwordDialogOpen,
  onClosePasswordDialog,
  toastText,
  ...menu
}: {
  tab: TabId;
  passwordDialogOpen: boolean;
  onClosePasswordDialog: () => void;
  toastText: string;
} & UserMenuProps) {
  const page = usePage();
  return (
    <div className="main-view">
      <TopBar tab={tab} {...menu} />
      <main className="content">{currentScreen(tab)}</main>
      <Toast text={toastText} />
      {passwordDialogOpen && (
        <Dialog onClose={onClosePasswordDialog}>
          <div className="dialog-head">
            <h3>修改密码</h3>
            <button type="button" className="dialog-close" onClick={onClosePasswordDialog}>
              ×
            </button>
          </div>
          <div className="dialog-field-box">
            <div className="muted">当前账号</div>
            <div>{page.displayName}</div>
          </div>
          <p className="muted">此功能即将推出。</p>
        </Dialog>
      )}
    </div>
  );
}
