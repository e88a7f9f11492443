import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { configureAllMessage, configuredMessage, modelForTool } from '../../lib/tool_card';
import type { AppConfigStatus } from '../../types';

// The tools screen's own state and flows. The state lives in the root view,
// so a configure that is still running when the user switches tabs lands on
// the list all the same.
export interface ToolActions {
  configuringId: string;
  restartingId: string;
  configureAllBusy: boolean;
  restartAfterConfigure: boolean;
  setRestartAfterConfigure(value: boolean): void;
  configureOne(id: string): Promise<void>;
  configureAll(): Promise<void>;
  restart(id: string, name: string): Promise<void>;
  chooseConfigFile(id: string): Promise<void>;
}

interface Needs {
  selectedKey: string;
  tools: AppConfigStatus[];
  setTools(update: (tools: AppConfigStatus[]) => AppConfigStatus[]): void;
  toast(text: string): void;
}

function replaceEntry(tools: AppConfigStatus[], fresh: AppConfigStatus): AppConfigStatus[] {
  return tools.map((tool) => (tool.id === fresh.id ? fresh : tool));
}

export function useToolActions({ selectedKey, tools, setTools, toast }: Needs): ToolActions {
  const [configuringId, setConfiguringId] = useState('');
  const [restartingId, setRestartingId] = useState('');
  const [configureAllBusy, setConfigureAllBusy] = useState(false);
  const [restartAfterConfigure, setRestartAfterConfigure] = useState(true);

  const configureOne = useCallback(
    async (id: string) => {
      if (!selectedKey) {
        toast('请先选择或填写一个 API Key');
        return;
      }
      setConfiguringId(id);
      try {
        const fresh = await call<AppConfigStatus>('ConfigureApp', id, modelForTool(id), restartAfterConfigure);
        setTools((list) => replaceEntry(list, fresh));
        toast(configuredMessage(fresh, restartAfterConfigure));
      } catch (error) {
        toast('写入失败：' + errorText(error));
      } finally {
        setConfiguringId('');
      }
    },
    [selectedKey, restartAfterConfigure, setTools, toast],
  );

  const configureAll = useCallback(async () => {
    const detected = tools.filter((tool) => tool.detected);
    if (detected.length === 0) {
      toast('未检测到任何已安装的 AI 应用');
      return;
    }
    setConfigureAllBusy(true);
    let successes = 0;
    for (const tool of detected) {
      try {
        const fresh = await call<AppConfigStatus>('ConfigureApp', tool.id, modelForTool(tool.id), false);
        setTools((list) => replaceEntry(list, fresh));
        successes++;
      } catch {
        // counted out of the successes; the summary tells the rest
      }
    }
    setConfigureAllBusy(false);
    toast(configureAllMessage(successes, detected.length));
  }, [tools, setTools, toast]);

  const restart = useCallback(
    async (id: string, name: string) => {
      setRestartingId(id);
      try {
        await call('RestartApp', id);
        toast(`${name} 正在重启`);
      } catch (error) {
        toast('重启失败：' + errorText(error));
      } finally {
        setRestartingId('');
      }
    },
    [toast],
  );

  // Points a tool at the configuration file the user picks; the program
  // answers with the tool's fresh status, as after a configure.
  const chooseConfigFile = useCallback(
    async (id: string) => {
      try {
        const fresh = await call<AppConfigStatus>('ChooseAppConfigFile', id);
        if (fresh && fresh.id) setTools((list) => replaceEntry(list, fresh));
      } catch (error) {
        toast('选择文件失败：' + errorText(error));
      }
    },
    [setTools, toast],
  );

  return {
    configuringId,
    restartingId,
    configureAllBusy,
    restartAfterConfigure,
    setRestartAfterConfigure,
    configureOne,
    configureAll,
    restart,
    chooseConfigFile,
  };
}
